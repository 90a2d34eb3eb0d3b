#include <QApplication>
#include <exception>
#include <memory>
#include <string>

#include "app/App.h"
#include "backend/common/BuildInfo.h"
#include "backend/config/AppConfig.h"
#include "backend/config/KeychainCredentialStore.h"
#include "frontend/shell/MainWindow.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(varnel::build::kAppName));

    auto app = std::make_shared<varnel::App>();
    auto appConfig = std::make_shared<varnel::AppConfig>(
        std::make_shared<varnel::KeychainCredentialStore>(varnel::build::kAppName));
    const varnel::Config config = appConfig->GetConfig();

    try {
        varnel::frontend::MainWindow window(static_cast<int>(config.width), static_cast<int>(config.height));
        auto context = std::make_shared<varnel::AppContext>();
        app->Start(context);
        appConfig->Start(context);
        window.show();
        app->domReady();
        int code = QApplication::exec();
        app->shutdown();
        return code;
    } catch (const std::exception& e) {
        appConfig->LogErrToFile(e.what());
        return 1;
    }
}
