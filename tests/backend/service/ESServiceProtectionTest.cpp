// Protected connections against the local cluster stand-in: what would change the cluster is
// refused before anything is sent, reads and exports go through, and the console's write
// allowance lapses on its clock.
#include <gtest/gtest.h>

#include <functional>

#include "FakeCluster.h"
#include "TempHome.h"
#include "backend/service/ESService.h"

using namespace varnel;
using nlohmann::json;

namespace protection_test {

class ProtectionTest : public ::testing::Test {
protected:
    ProtectionTest() {
        cluster.createIndex("logs");
        cluster.addDocument("logs", R"({"message":"hello"})", "1");
        cluster.start();
    }

    Connect record(bool readOnly) const {
        Connect connect;
        connect.id = 7;
        connect.name = "production";
        connect.host = cluster.baseUrl();
        connect.readOnly = readOnly;
        return connect;
    }

    static void expectRefused(const std::string& err, const std::string& method, const std::string& path) {
        EXPECT_EQ(err.rfind("只读连接", 0), 0u) << err;
        EXPECT_NE(err.find(method + " " + path), std::string::npos) << err;
    }

    fakecluster::FakeCluster cluster;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    ESService service{[this] {
        ESServiceOptions options;
        options.clock = [this] { return now; };
        return options;
    }()};
};

TEST_F(ProtectionTest, EveryChangingOperationIsRefusedWithoutSending) {
    ASSERT_EQ(service.UseConnect(record(true)).err, "");
    const std::string task = cluster.addTask({});
    cluster.clearRequests();
    struct Case {
        const char* name;
        std::function<std::string()> call;
        std::string method;
        std::string path;
    };
    const Case cases[] = {
        {"create", [&] { return service.CreateIndex("new", 1, 0, "").err; }, "PUT", "/new"},
        {"delete", [&] { return service.DeleteIndex("logs").err; }, "DELETE", "/logs"},
        {"close", [&] { return service.OpenCloseIndex("logs", "open").err; }, "POST", "/logs/_close"},
        {"open", [&] { return service.OpenCloseIndex("logs", "close").err; }, "POST", "/logs/_open"},
        {"force-merge", [&] { return service.MergeSegments("logs").err; }, "POST", "/logs/_forcemerge"},
        {"refresh", [&] { return service.Refresh("logs").err; }, "POST", "/logs/_refresh"},
        {"flush", [&] { return service.Flush("logs").err; }, "POST", "/logs/_flush"},
        {"cache clear", [&] { return service.CacheClear("logs").err; }, "POST", "/logs/_cache/clear"},
        {"add document", [&] { return service.AddDocument("logs", R"({"a":1})").err; }, "POST", "/logs/_doc"},
        {"cancel task", [&] { return service.CancelTasks(task).err; }, "POST",
         "/_tasks/" + task + "/_cancel"},
        {"console PUT", [&] { return service.Search("PUT", "/other", json::object()).err; }, "PUT", "/other"},
        {"console bulk", [&] { return service.Search("post", "/logs/_bulk", "{}\n").err; }, "POST",
         "/logs/_bulk"},
        {"console delete by query",
         [&] { return service.Search("POST", "/logs/_delete_by_query", json::object()).err; }, "POST",
         "/logs/_delete_by_query"},
        {"console delete", [&] { return service.Search("DELETE", "/logs", nullptr).err; }, "DELETE", "/logs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.call(), c.method, c.path);
    }
    EXPECT_EQ(cluster.requestCount(), 0u);
    EXPECT_EQ(cluster.documentCount("logs"), 1u);

    // Reads, the console's reads and the export go through.
    EXPECT_EQ(service.GetIndexes("").err, "");
    EXPECT_EQ(service.GetDoc10("logs").err, "");
    EXPECT_EQ(service.Search("GET", "/logs/_doc/1", nullptr).err, "");
    EXPECT_EQ(service.Search("HEAD", "/logs", nullptr).err, "");
    EXPECT_EQ(service.Search("POST", "/logs/_search", json{{"size", 1}}).err, "");
    EXPECT_EQ(service.Search("POST", "/logs/_count", json::object()).err, "");
    test::TempHome home;
    EXPECT_EQ(service.DownloadESIndex("logs", "", home.file("logs.json")).err, "");
    EXPECT_NE(test::TempHome::read(home.file("logs.json")).find("hello"), std::string::npos);
    EXPECT_EQ(cluster.openScrollCount(), 0u);

    // The same record unprotected changes the cluster.
    ASSERT_EQ(service.UseConnect(record(false)).err, "");
    EXPECT_EQ(service.AddDocument("logs", R"({"a":1})").err, "");
    EXPECT_EQ(service.Refresh("logs").err, "");
    EXPECT_EQ(cluster.documentCount("logs"), 2u);
}

TEST_F(ProtectionTest, WritesAllowedForTheConsoleUntilTheTimeRunsOut) {
    ASSERT_EQ(service.UseConnect(record(true)).err, "");
    cluster.clearRequests();
    const ResultResp allowed = service.AllowWrites(10);
    ASSERT_EQ(allowed.err, "");
    EXPECT_EQ(allowed.result, json({{"secondsLeft", 600}}));

    EXPECT_EQ(service.Search("PUT", "/made-in-console", json::object()).err, "");
    EXPECT_EQ(cluster.requestCount(), 1u);
    // The window's own write actions stay refused.
    expectRefused(service.DeleteIndex("logs").err, "DELETE", "/logs");

    now += std::chrono::minutes(9) + std::chrono::seconds(59);
    EXPECT_EQ(service.Search("POST", "/logs/_refresh", nullptr).err, "");
    now += std::chrono::seconds(1);
    expectRefused(service.Search("DELETE", "/made-in-console", nullptr).err, "DELETE", "/made-in-console");

    // Ended early, and ended by choosing a connection again.
    ASSERT_EQ(service.AllowWrites(5).err, "");
    ASSERT_EQ(service.AllowWrites(0).result, json({{"secondsLeft", 0}}));
    expectRefused(service.Search("DELETE", "/made-in-console", nullptr).err, "DELETE", "/made-in-console");
    ASSERT_EQ(service.AllowWrites(5).err, "");
    ASSERT_EQ(service.UseConnect(record(true)).err, "");
    expectRefused(service.Search("DELETE", "/made-in-console", nullptr).err, "DELETE", "/made-in-console");

    EXPECT_NE(service.AllowWrites(11).err, "");
    EXPECT_NE(service.AllowWrites(-1).err, "");
    ESService unconnected;
    EXPECT_EQ(unconnected.AllowWrites(10).err, kNoCluster);
}

}  // namespace protection_test
