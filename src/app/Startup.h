#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/App.h"
#include "backend/system/Update.h"
#include "frontend/shell/ViewContext.h"

namespace varnel {

class AppConfig;
class CredentialStore;
class ESService;

namespace bridge {
class Registry;
}

namespace frontend {
class MainWindow;
class WindowOperations;
}  // namespace frontend

struct StartupOptions {
    std::shared_ptr<CredentialStore> credentials;  // the platform's keychain in the program
    std::string usagePingUrl;                      // empty: no ping
    ReleaseSource releaseSource = ReleaseSource::fromBuild();
    frontend::ViewFactories views;
};

// The program's start-up and lifecycle, in order: App, AppConfig, the stored settings,
// Update, ESService, the window at the stored size, the services in the bridge, the
// start-up hooks, the interface; then the run, and the shutdown.
class Startup {
public:
    explicit Startup(StartupOptions options);
    // Shuts down first, so no worker outlives the window unstopped.
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // Shows the window and runs until it closes; a failed run goes to the error log. When
    // shutting down leaves a worker running, the process ends here, with the run's code:
    // what the worker may still reach (statics, the libraries' globals) is never destroyed.
    int run();

    // Stops the bridge's workers and joins them within their bound, then the usage ping.
    // False when one of them was left running. Repeating it is harmless.
    bool shutdown();

    frontend::MainWindow& window() { return *window_; }
    App& app() { return *app_; }
    AppConfig& appConfig() { return *appConfig_; }
    const std::shared_ptr<const bridge::Registry>& registry() const { return registry_; }

private:
    std::shared_ptr<App> app_;
    std::shared_ptr<AppConfig> appConfig_;
    std::shared_ptr<Update> update_;
    std::shared_ptr<ESService> esService_;
    std::shared_ptr<const bridge::Registry> registry_;
    std::unique_ptr<frontend::MainWindow> window_;
};

}  // namespace varnel
