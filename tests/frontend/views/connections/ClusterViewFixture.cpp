#include "ClusterViewFixture.h"

#include <QDir>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Operations.h"
#include "backend/common/BuildInfo.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "backend/service/ESService.h"
#include "backend/system/Update.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/views/ViewCatalog.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::test {

ClusterViewFixture::ClusterViewFixture(fakecluster::ServerOptions options) : cluster(std::move(options)) {
    cluster.seedDemo();
    cluster.start();
    fakecluster::FaultRule release;
    release.path = "/repos/acme/varnel/releases/latest";
    release.body = nlohmann::json{{"name", "same"}, {"tag_name", build::kVersion}, {"body", ""}}.dump();
    cluster.addFault(release);

    credentials = std::make_shared<MemoryCredentialStore>();
    appConfig = std::make_shared<AppConfig>(credentials);
    esService = std::make_shared<ESService>();
    bridge::Services services;
    services.appConfig = appConfig;
    services.update = std::make_shared<Update>(ReleaseSource{cluster.baseUrl(), "acme", "varnel"});
    services.esService = esService;
    registry = bridge::makeRegistry(services);
    runner = new bridge::AsyncRunner(registry, &host);

    host.resize(1280, 800);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(16, 0, 16, 0);
}

ClusterViewFixture::~ClusterViewFixture() {
    window_.reset();
    // The shared client closes its kept-alive connections with the service, so the stand-in
    // does not wait out their keep-alive when it stops.
    delete runner;
    registry.reset();
    esService.reset();
    cluster.stop();
}

frontend::ViewContext ClusterViewFixture::context() {
    return frontend::ViewContext{runner, &bus, &windowOperations};
}

QWidget* ClusterViewFixture::place(QWidget* view) {
    host.layout()->addWidget(view);
    host.show();
    return view;
}

frontend::MainWindow& ClusterViewFixture::mainWindow() {
    if (!window_) {
        window_ = std::make_unique<frontend::MainWindow>(1280, 800, registry);
        window_->setWindowOperations(std::make_unique<InertWindowOperations>());
        window_->loadInterface(frontend::viewCatalog());
        window_->show();
    }
    return *window_;
}

Connect ClusterViewFixture::demoConnect(const std::string& name) const {
    Connect connect;
    connect.name = name;
    connect.host = cluster.baseUrl();
    return connect;
}

void ClusterViewFixture::selectCluster(const std::string& name) {
    esService->SetConnect(name, cluster.baseUrl(), "", "", "", false, false);
}

void ClusterViewFixture::writeSettings(const std::string& yaml) const {
    QDir().mkpath(QString::fromStdString(home.settingsFolder()));
    TempHome::write(settingsFile(), yaml);
}

std::string ClusterViewFixture::settingsFile() const {
    return home.settingsFolder() + "/config.yaml";
}

int ClusterViewFixture::requestsTo(const std::string& path) const {
    int count = 0;
    for (const auto& request : cluster.requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

QStringList toastTexts(QWidget* widget) {
    QStringList texts;
    for (auto* toast : widget->window()->findChildren<frontend::ToastMessage*>()) {
        texts << toast->text();
    }
    return texts;
}

bool hasToast(QWidget* widget, const QString& text) {
    return toastTexts(widget).contains(text);
}

}  // namespace varnel::test
