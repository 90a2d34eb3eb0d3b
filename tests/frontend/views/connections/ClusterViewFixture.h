#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>

#include "FakeCluster.h"
#include "Screenshots.h"
#include "TempHome.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/ViewContext.h"
#include "frontend/shell/WindowOperations.h"

namespace varnel {
class AppConfig;
class MemoryCredentialStore;
class ESService;
namespace bridge {
class AsyncRunner;
class Registry;
}  // namespace bridge
namespace frontend {
class MainWindow;
}
}  // namespace varnel

namespace varnel::test {

// Does nothing a test could notice outside the process.
class InertWindowOperations : public frontend::WindowOperations {
public:
    void setSize(int, int) override {}
    void maximise() override {}
    void restore() override {}
    void minimise() override {}
    void quit() override {}
    void openUrl(const QString&) override {}
};

// What the cluster views' tests stand on: the real services behind the real bridge, settings
// in a temporary HOME, passwords in memory, and a started stand-in cluster seeded with the
// demo data. The release check asks the stand-in, which answers with this build's version.
class ClusterViewFixture {
public:
    explicit ClusterViewFixture(fakecluster::ServerOptions options = {});
    ~ClusterViewFixture();
    ClusterViewFixture(const ClusterViewFixture&) = delete;
    ClusterViewFixture& operator=(const ClusterViewFixture&) = delete;

    frontend::ViewContext context();
    // Lays the view out in `host` as the content area would, and shows the host.
    QWidget* place(QWidget* view);
    // The whole window with the real shell and the program's views.
    frontend::MainWindow& mainWindow();

    // Makes the stand-in current directly on the service, as a selection would.
    void selectCluster(const std::string& name = "demo");
    Connect demoConnect(const std::string& name = "demo") const;
    void writeSettings(const std::string& yaml) const;
    std::string settingsFile() const;

    // Requests the stand-in received for this path (any method, any query).
    int requestsTo(const std::string& path) const;

    TempHome home;
    fakecluster::FakeCluster cluster;
    std::shared_ptr<MemoryCredentialStore> credentials;
    std::shared_ptr<AppConfig> appConfig;
    std::shared_ptr<ESService> esService;
    std::shared_ptr<const bridge::Registry> registry;
    frontend::EventBus bus;
    InertWindowOperations windowOperations;
    QWidget host;
    bridge::AsyncRunner* runner;

private:
    std::unique_ptr<frontend::MainWindow> window_;
};

// The texts of the toasts on screen in the window holding `widget`.
QStringList toastTexts(QWidget* widget);
bool hasToast(QWidget* widget, const QString& text);

}  // namespace varnel::test
