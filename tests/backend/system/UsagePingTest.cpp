#include <gtest/gtest.h>

#include <string>

#include "RecordingServer.h"
#include "app/App.h"
#include "backend/common/BuildInfo.h"

namespace varnel {
namespace {

using namespace std::chrono_literals;

TEST(UsagePing, PostsTheProgramsNamePlatformAndVersionOncePerStart) {
    testing::RecordingServer stats;
    stats.reply(testing::CannedReply(500, "ignored"));
    App app(stats.baseUrl() + "/api/varnelTool/ping");
    app.Start(std::make_shared<AppContext>());
    app.domReady();
    app.domReady();
    ASSERT_TRUE(app.waitForPing(10s));

    const auto requests = stats.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/varnelTool/ping");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"name":"Varnel","platform":"linux","version":"v0.26"})");
    EXPECT_EQ(usagePingBody(), requests[0].body);
}

TEST(UsagePing, AFailureStaysInsideTheTask) {
    App app("http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/api/varnelTool/ping");
    app.domReady();
    EXPECT_TRUE(app.pingStarted());
    EXPECT_TRUE(app.waitForPing(10s));
    EXPECT_FALSE(app.beforeClose());
}

// The ping's client has no time-out of its own: against a server that never answers, only
// the stop at shutdown, after the grace, ends it.
TEST(UsagePing, AnUnansweredPingIsStoppedAndJoinedAtShutdown) {
    testing::SilentListener silent;
    App app("http://127.0.0.1:" + std::to_string(silent.port()) + "/api/varnelTool/ping");
    app.domReady();
    EXPECT_FALSE(app.waitForPing(100ms));
    EXPECT_TRUE(app.shutdown());
    EXPECT_TRUE(app.waitForPing(0ms));
}

TEST(UsagePing, NothingIsSentWithoutAStatisticsUrl) {
    App app("");
    app.domReady();
    EXPECT_FALSE(app.pingStarted());
    EXPECT_TRUE(app.waitForPing(0ms));
    // The default build names no statistics host.
    EXPECT_STREQ(build::kUsagePingUrl, "");
    App defaults;
    defaults.domReady();
    EXPECT_FALSE(defaults.pingStarted());
}

}  // namespace
}  // namespace varnel
