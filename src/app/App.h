#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backend/common/AppContext.h"

namespace varnel {

// {"name":"Varnel","platform":"linux","version":"v0.26"}: keys sorted, platform lower case.
std::string usagePingBody();

// The lifecycle hooks of the window, and the usage ping.
class App {
public:
    // An empty URL (the default build) sends no ping.
    explicit App(std::string usagePingUrl);
    App();
    // Shuts down, as shutdown() does.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void Start(std::shared_ptr<const AppContext> context);
    // The user interface has loaded: starts the ping in the background, once per start.
    void domReady();
    // Closing is never prevented.
    bool beforeClose();
    // Gives a ping still in flight a moment to end, then stops it and waits a moment more.
    // A ping still running after that is reported in the diagnostics and left to end with the
    // process; it owns everything it uses. Returns false in that case only. No ping starts
    // afterwards.
    bool shutdown();

    bool pingStarted() const;
    // True when no ping runs any more (none started, or it ended) within the wait.
    bool waitForPing(std::chrono::milliseconds wait);

private:
    std::string usagePingUrl_;
    mutable std::mutex mutex_;
    std::shared_ptr<const AppContext> ctx_;
    bool pingStarted_ = false;
    bool shutDown_ = false;
    std::jthread ping_;
    std::shared_future<void> pingDone_;
};

}  // namespace varnel
