#include "app/Startup.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Operations.h"
#include "backend/config/AppConfig.h"
#include "backend/service/ESService.h"
#include "frontend/shell/FileDialogs.h"
#include "frontend/shell/MainWindow.h"

namespace varnel {

Startup::Startup(StartupOptions options) {
    app_ = std::make_shared<App>(options.usagePingUrl);
    appConfig_ = std::make_shared<AppConfig>(options.credentials);
    // Creates the settings folder when missing; only the size is used here, the interface
    // applies the theme itself. The credential store is left to the views' reads on their
    // workers, so the window opens however long the store takes to answer.
    std::string readError;
    const Config config = appConfig_->readSettingsFile(readError);
    update_ = std::make_shared<Update>(options.releaseSource);
    esService_ = std::make_shared<ESService>();

    bridge::Services services;
    services.appConfig = appConfig_;
    services.update = update_;
    services.esService = esService_;
    registry_ = bridge::makeRegistry(services);

    const auto clamp = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, -1, std::numeric_limits<int>::max()));
    };
    window_ = std::make_unique<frontend::MainWindow>(clamp(config.width), clamp(config.height), registry_);
    window_->setBeforeClose([app = app_] { return app->beforeClose(); });
    QObject::connect(window_.get(), &frontend::MainWindow::firstShown, window_.get(),
                     [app = app_] { app->domReady(); });

    // The window exists, the interface has not loaded yet.
    auto context = std::make_shared<AppContext>();
    context->openFileDialog = frontend::fileDialogOnUiThread(window_.get());
    app_->Start(context);
    appConfig_->Start(context);
    update_->Start(context);

    window_->loadInterface(std::move(options.views));
}

Startup::~Startup() {
    shutdown();
}

bool Startup::shutdown() {
    // Both, whatever the first says.
    const bool workersJoined = window_->runner().stop() == 0;
    const bool pingEnded = app_->shutdown();
    return workersJoined && pingEnded;
}

int Startup::run() {
    window_->show();
    const int code = QApplication::exec();
    if (code != 0) {
        appConfig_->LogErrToFile("the window's event loop ended with code " + std::to_string(code));
    }
    if (!shutdown()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace varnel
