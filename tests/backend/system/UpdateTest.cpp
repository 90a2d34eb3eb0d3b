#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "RecordingServer.h"
#include "backend/bridge/Operations.h"
#include "backend/system/Update.h"

namespace varnel {
namespace {

using testing::CannedReply;
using testing::RecordingServer;

ReleaseSource sourceAt(const std::string& baseUrl) {
    return ReleaseSource{baseUrl, "acme", "tool", std::chrono::seconds(5)};
}

TEST(CheckUpdate, AsksTheLatestReleaseOfTheRepositoryWithNothingButTheClientsHeaders) {
    RecordingServer server;
    server.reply(CannedReply(200, R"({"name":"n","tag_name":"v0.27","body":"b"})"));
    Update update(sourceAt(server.baseUrl() + "/"));  // a trailing slash on the base is not doubled

    ASSERT_TRUE(update.CheckUpdate().has_value());

    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/repos/acme/tool/releases/latest");
    EXPECT_FALSE(request.header("User-Agent").empty());
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_TRUE(request.body.empty());
}

struct ReplyCase {
    const char* what;
    int status;
    const char* body;
    std::optional<Tag> expected;
};

TEST(CheckUpdate, ReadsOnlyAReleaseFromA200Reply) {
    const ReplyCase cases[] = {
        {"newer release, tag trimmed, other members ignored", 200,
         R"({"name":"Varnel 0.27","tag_name":" v0.27\n","body":"- fix\r\n- feature","id":5,"assets":[]})",
         Tag{"Varnel 0.27", "v0.27", "- fix\r\n- feature"}},
        {"no body", 200, R"({"name":"r","tag_name":"v1"})", Tag{"r", "v1", ""}},
        {"null body", 200, R"({"name":"r","tag_name":"v1","body":null})", Tag{"r", "v1", ""}},
        {"no release yet", 404, R"({"message":"Not Found"})", std::nullopt},
        {"rate limited", 403, R"({"message":"API rate limit exceeded"})", std::nullopt},
        {"server error", 500, R"({"name":"r","tag_name":"v1"})", std::nullopt},
        {"not JSON", 200, "<html>proxy login</html>", std::nullopt},
        {"JSON but not an object", 200, R"(["v1"])", std::nullopt},
        {"JSON null", 200, "null", std::nullopt},
        {"tag of the wrong type", 200, R"({"name":"r","tag_name":27})", std::nullopt},
    };
    RecordingServer server;
    Update update(sourceAt(server.baseUrl()));
    for (const auto& c : cases) {
        server.reply(CannedReply(c.status, c.body));
        EXPECT_EQ(update.CheckUpdate(), c.expected) << c.what;
    }
}

TEST(CheckUpdate, GivesNothingWhenTheServiceCannotBeReached) {
    Update update(sourceAt("http://127.0.0.1:" + std::to_string(testing::closedPort())));
    EXPECT_EQ(update.CheckUpdate(), std::nullopt);
}

TEST(CheckUpdate, GivesNothingWhenTheServiceStallsPastTheBound) {
    testing::SilentListener silent;
    ReleaseSource source = sourceAt("http://127.0.0.1:" + std::to_string(silent.port()));
    source.timeout = std::chrono::milliseconds(300);
    Update update(source);
    EXPECT_EQ(update.CheckUpdate(), std::nullopt);
}

TEST(UpdateBridge, CheckUpdateArrivesAsTheRecordOrNull) {
    RecordingServer server;
    bridge::Services services;
    services.update = std::make_shared<Update>(sourceAt(server.baseUrl()));
    const auto registry = bridge::makeRegistry(services);

    server.reply(CannedReply(200, R"({"name":"n","tag_name":"v2","body":"b","draft":false})"));
    auto reply = registry->call("system", "Update", "CheckUpdate", nlohmann::json::array());
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.result, (nlohmann::json{{"name", "n"}, {"tag_name", "v2"}, {"body", "b"}}));

    server.reply(CannedReply(404, "{}"));
    reply = registry->call("system", "Update", "CheckUpdate", nlohmann::json::array());
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.result.is_null());

    reply = registry->call("system", "Update", "GetProcessInfo", nlohmann::json::array());
    ASSERT_TRUE(reply.ok());
    ASSERT_TRUE(reply.result.is_string());
    EXPECT_EQ(reply.result.get<std::string>().rfind("基本信息:\n", 0), 0U);
}

}  // namespace
}  // namespace varnel
