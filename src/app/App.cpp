#include "app/App.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "backend/common/BuildInfo.h"
#include "backend/common/Diagnostics.h"
#include "backend/common/StopScope.h"
#include "backend/http/HttpClient.h"
#include "backend/system/ProcessReport.h"

namespace varnel {

namespace {

// How long closing the program waits for a ping still in flight before stopping it, and then
// for the stopped ping (a stopped transfer ends within about a second) before leaving it behind.
constexpr std::chrono::milliseconds kPingGraceAtExit{1500};
constexpr std::chrono::milliseconds kPingStopWait{1500};

void sendUsagePing(const std::string& url) {
    try {
        // A fresh client for this one request, with normal certificate verification and no
        // time-out of its own; the outcome is dropped whatever it is.
        const http::HttpClient client(http::ClientOptions::libraryDefaults(std::chrono::milliseconds(0)));
        http::HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.body = usagePingBody();
        request.headers.emplace_back("Content-Type", "application/json");
        (void)client.send(request, http::ConnectionSettings{});
    } catch (const std::exception& e) {
        diag::out(std::string("usage ping task failed in sendUsagePing: ") + e.what());
    } catch (...) {
        diag::out("usage ping task failed in sendUsagePing: unknown exception");
    }
}

}  // namespace

std::string usagePingBody() {
    // nlohmann::json keeps object members sorted by key.
    const nlohmann::json body = {
        {"name", build::kAppName},
        {"platform", processreport::operatingSystemName()},
        {"version", build::kVersion},
    };
    return body.dump();
}

App::App(std::string usagePingUrl) : usagePingUrl_(std::move(usagePingUrl)) {}

App::App() : App(build::kUsagePingUrl) {}

App::~App() {
    shutdown();
}

void App::Start(std::shared_ptr<const AppContext> context) {
    {
        std::lock_guard lock(mutex_);
        ctx_ = std::move(context);
    }
    diag::line("窗口已创建，接下来运行界面的启动代码：后端的初始化必须在此之前全部完成");
}

void App::domReady() {
    diag::line("===最后一步，页面即将显示……可以执行后端异步任务===");
    std::lock_guard lock(mutex_);
    if (pingStarted_ || shutDown_ || usagePingUrl_.empty()) {
        return;
    }
    pingStarted_ = true;
    auto finished = std::make_shared<std::promise<void>>();
    pingDone_ = finished->get_future().share();
    // The thread holds its own copy of all it uses, so shutdown can leave it behind.
    try {
        ping_ = std::jthread([url = usagePingUrl_, finished](std::stop_token stop) {
            {
                StopScope scope(std::move(stop));
                sendUsagePing(url);
            }
            finished->set_value();
        });
    } catch (const std::system_error& e) {
        finished->set_value();
        diag::out(std::string("usage ping task failed to start: ") + e.what());
    }
}

bool App::beforeClose() {
    return false;
}

bool App::shutdown() {
    std::jthread ping;
    std::shared_future<void> done;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        ping = std::move(ping_);
        done = pingDone_;
    }
    if (!ping.joinable()) {
        return true;
    }
    if (done.wait_for(kPingGraceAtExit) != std::future_status::ready) {
        ping.request_stop();
        if (done.wait_for(kPingStopWait) != std::future_status::ready) {
            diag::line("the usage ping did not end after its stop; it is left to end on its own");
            ping.detach();
            return false;
        }
    }
    ping.join();
    return true;
}

bool App::pingStarted() const {
    std::lock_guard lock(mutex_);
    return pingStarted_;
}

bool App::waitForPing(std::chrono::milliseconds wait) {
    std::shared_future<void> done;
    {
        std::lock_guard lock(mutex_);
        done = pingDone_;
    }
    return !done.valid() || done.wait_for(wait) == std::future_status::ready;
}

}  // namespace varnel
