// The cluster service against the local cluster stand-in over HTTP and HTTPS: replies of
// the real shapes, credentials it enforces, and switching between two stand-ins under load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <thread>

#include "FakeCluster.h"
#include "TestCertificates.h"
#include "backend/service/ESService.h"

using namespace varnel;
using nlohmann::json;

namespace {

const std::vector<std::string> kNodeColumns = {"ip",
                                               "name",
                                               "heap.percent",
                                               "heap.current",
                                               "heap.max",
                                               "ram.percent",
                                               "ram.current",
                                               "ram.max",
                                               "node.role",
                                               "master",
                                               "cpu",
                                               "load_5m",
                                               "disk.used_percent",
                                               "disk.used",
                                               "disk.total",
                                               "fielddataMemory",
                                               "queryCacheMemory",
                                               "requestCacheMemory",
                                               "segmentsMemory",
                                               "segments.count"};

class StandInTest : public ::testing::Test {
protected:
    // Owned here, ahead of the service, so the service (and its kept-alive connections) goes
    // first and the stand-ins stop without waiting out idle connections.
    fakecluster::FakeCluster& makeCluster(fakecluster::ServerOptions options = {}) {
        return clusters_.emplace_back(std::move(options));
    }
    void connect(const fakecluster::FakeCluster& cluster, const std::string& user = "",
                 const std::string& password = "") {
        service.SetConnect("stand-in", cluster.baseUrl(), user, password, "", false, false);
    }
    std::list<fakecluster::FakeCluster> clusters_;
    ESService service;
};

}  // namespace

TEST_F(StandInTest, NodeRowsCarryTheRequestedColumns) {
    fakecluster::FakeCluster& cluster = makeCluster();
    fakecluster::NodeSpec node;
    node.name = "node-1";
    node.master = true;
    node.columns["load_5m"] = std::nullopt;
    cluster.setNodes({node});
    cluster.start();
    connect(cluster);
    ResultsResp nodes = service.GetNodes();
    ASSERT_EQ(nodes.err, "");
    ASSERT_EQ(nodes.results.size(), 1u);
    const json& row = nodes.results[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : row.items()) {
        keys.push_back(key);
    }
    std::vector<std::string> expected = kNodeColumns;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(row["master"], "*");
    EXPECT_EQ(row["name"], "node-1");
    EXPECT_TRUE(row["load_5m"].is_null());
}

TEST_F(StandInTest, IndexLifecycle) {
    fakecluster::FakeCluster& cluster = makeCluster();
    cluster.start();
    connect(cluster);

    ResultResp created = service.CreateIndex("logs-2024", 3, 1, R"({"properties":{"msg":{"type":"text"}}})");
    ASSERT_EQ(created.err, "");
    EXPECT_TRUE(created.result.is_null());
    ResultResp again = service.CreateIndex("logs-2024", 1, 0, "");
    EXPECT_NE(again.err.find("resource_already_exists_exception"), std::string::npos) << again.err;
    ASSERT_EQ(service.CreateIndex("metrics", 1, 0, "").err, "");

    ResultsResp listed = service.GetIndexes("logs");
    ASSERT_EQ(listed.err, "");
    ASSERT_EQ(listed.results.size(), 1u);
    EXPECT_EQ(listed.results[0]["index"], "logs-2024");
    EXPECT_EQ(listed.results[0]["status"], "open");

    cluster.setAliases("logs-2024", {"logs", "recent"});
    ResultResp aliases = service.GetIndexAliases({"logs-2024", "metrics"});
    ASSERT_EQ(aliases.err, "");
    EXPECT_EQ(aliases.result, (json{{"logs-2024", "logs,recent"}}));

    ResultResp added = service.AddDocument("logs-2024", R"({"msg":"你好，集群"})");
    ASSERT_EQ(added.err, "");
    EXPECT_TRUE(added.result["_id"].is_string());
    EXPECT_EQ(added.result["_index"], "logs-2024");
    ASSERT_EQ(service.Refresh("logs-2024").err, "");
    ResultResp first = service.GetDoc10("logs-2024");
    ASSERT_EQ(first.err, "");
    ASSERT_EQ(first.result["hits"]["hits"].size(), 1u);
    EXPECT_EQ(first.result["hits"]["hits"][0]["_source"]["msg"], "你好，集群");
    ResultResp empty = service.GetDoc10("metrics");
    ASSERT_EQ(empty.err, "");
    EXPECT_EQ(empty.result["hits"]["hits"], json::array());

    ASSERT_EQ(service.OpenCloseIndex("logs-2024", "open").err, "");
    EXPECT_EQ(service.GetIndexes("logs").results[0]["status"], "close");
    ASSERT_EQ(service.OpenCloseIndex("logs-2024", "close").err, "");
    EXPECT_EQ(service.GetIndexes("logs").results[0]["status"], "open");

    ResultResp info = service.GetIndexInfo("logs-2024");
    ASSERT_EQ(info.err, "");
    EXPECT_EQ(info.result["logs-2024"]["mappings"]["properties"]["msg"]["type"], "text");
    EXPECT_EQ(service.GetIndexSettings("logs-2024/_settings").err, "");

    for (auto action : {&ESService::Flush, &ESService::CacheClear, &ESService::MergeSegments}) {
        EXPECT_EQ((service.*action)("logs-2024").err, "");
    }
    ResultResp deleted = service.DeleteIndex("logs-2024");
    ASSERT_EQ(deleted.err, "");
    EXPECT_EQ(deleted.result["acknowledged"], true);
    ResultResp missing = service.DeleteIndex("logs-2024");
    EXPECT_NE(missing.err.find("index_not_found_exception"), std::string::npos) << missing.err;
    EXPECT_TRUE(missing.result.is_null());
}

TEST_F(StandInTest, RestPassThrough) {
    fakecluster::FakeCluster& cluster = makeCluster();
    cluster.start();
    connect(cluster);
    cluster.createIndex("books");
    cluster.addDocument("books", R"({"title":"a"})");
    cluster.addDocument("books", R"({"title":"b"})");

    TextResultResp health = service.Search("GET", "/_cluster/health", "");
    ASSERT_EQ(health.err, "");
    EXPECT_TRUE(health.value().contains("status"));
    EXPECT_EQ(health.status, 200);

    TextResultResp text = service.Search("GET", "/_cat/nodes?v", "");
    EXPECT_EQ(text.err, "");
    ASSERT_TRUE(text.value().is_string());
    EXPECT_TRUE(text.value().get<std::string>().starts_with("ip ")) << text.result;

    TextResultResp list = service.Search("GET", "/_cat/indices?format=json", "");
    EXPECT_EQ(list.err, "");
    ASSERT_TRUE(list.value().is_array());
    EXPECT_EQ(list.value()[0]["index"], "books");

    // GET takes its body: the search is filtered by it.
    for (const char* method : {"GET", "POST"}) {
        TextResultResp search =
            service.Search(method, "/books/_search", R"({"size":1,"query":{"match_all":{}}})");
        ASSERT_EQ(search.err, "") << method;
        EXPECT_EQ(search.value()["hits"]["hits"].size(), 1u) << method;
        EXPECT_EQ(cluster.lastRequest()->body, R"({"size":1,"query":{"match_all":{}}})");
        EXPECT_EQ(cluster.lastRequest()->header("Content-Type"), "application/json");
    }
    TextResultResp unfiltered = service.Search("GET", "/books/_search", " \n");
    ASSERT_EQ(unfiltered.err, "");
    EXPECT_EQ(cluster.lastRequest()->body, "") << "a blank editor sends no body";
    EXPECT_EQ(unfiltered.value()["hits"]["hits"].size(), 2u);

    TextResultResp created = service.Search("PUT", "/books/_doc/42", R"({"title":"c"})");
    EXPECT_EQ(created.err, "");
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.value()["result"], "created");

    // Bulk lines go verbatim as NDJSON, with the final newline the server insists on.
    const std::string lines = "{\"index\":{\"_index\":\"books\",\"_id\":\"7\"}}\n{\"title\":\"d\"}";
    TextResultResp bulk = service.Search("POST", "/_bulk", lines);
    EXPECT_EQ(bulk.err, "");
    EXPECT_EQ(bulk.value()["errors"], false) << bulk.result;
    EXPECT_EQ(cluster.lastRequest()->body, lines + "\n");
    EXPECT_EQ(cluster.lastRequest()->header("Content-Type"), "application/x-ndjson");
    TextResultResp indexBulk = service.Search("POST", "/books/_bulk?refresh=true", lines + "\n");
    EXPECT_EQ(indexBulk.err, "");
    EXPECT_EQ(cluster.lastRequest()->body, lines + "\n");

    TextResultResp found = service.Search("HEAD", "/books", "");
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(found.value(), 200);
    TextResultResp missing = service.Search("HEAD", "/no-such-index", "");
    EXPECT_EQ(missing.err, "");
    EXPECT_EQ(missing.value(), 404);

    TextResultResp unknown = service.Search("GET", "/_no_such_endpoint", "");
    EXPECT_FALSE(unknown.err.empty());
    EXPECT_TRUE(unknown.result.empty());
    EXPECT_GE(unknown.status, 400);
}

TEST_F(StandInTest, TasksAreFlattenedAndCancelled) {
    fakecluster::FakeCluster& cluster = makeCluster();
    fakecluster::NodeSpec first;
    first.name = "node-a";
    first.ip = "127.0.0.11";
    first.master = true;
    fakecluster::NodeSpec second;
    second.name = "node-b";
    second.ip = "127.0.0.12";
    cluster.setNodes({first, second});
    auto ids = cluster.nodeIds();
    ASSERT_EQ(ids.size(), 2u);
    std::string parent;
    for (const std::string& node : ids) {
        fakecluster::TaskSpec task;
        task.node = node;
        task.cancellable = true;
        std::string id = cluster.addTask(task);
        if (parent.empty()) {
            parent = id;
        }
        task.parentTaskId = parent;
        task.action = "indices:data/read/search";
        cluster.addTask(task);
    }
    cluster.start();
    connect(cluster);

    ResultsResp tasks = service.GetTasks();
    ASSERT_EQ(tasks.err, "");
    std::map<std::string, int> perNode;
    for (const json& row : tasks.results) {
        EXPECT_EQ(row.size(), 9u);
        perNode[row["node_name"]]++;
        // The cluster lists a node's transport address, port included.
        EXPECT_EQ(row["node_ip"].get<std::string>().rfind(
                      row["node_name"] == "node-a" ? "127.0.0.11" : "127.0.0.12", 0),
                  0u)
            << row;
        if (row["task_id"] == parent) {
            EXPECT_TRUE(row["parent_task_id"].is_null());
        }
    }
    EXPECT_GE(perNode["node-a"], 2);
    EXPECT_GE(perNode["node-b"], 2);

    ResultResp cancelled = service.CancelTasks(parent);
    ASSERT_EQ(cancelled.err, "");
    EXPECT_EQ(cluster.lastRequest()->path, "/_tasks/" + parent + "/_cancel");
    service.CancelTasks("no such/task");
    EXPECT_EQ(cluster.lastRequest()->path, "/_tasks/no%20such%2Ftask/_cancel");
}

TEST_F(StandInTest, ConnectionTestOverHttpsWithCredentials) {
    using varnel::testing::TestCertificate;
    TestCertificate authority = TestCertificate::authority("Stand-in CA");
    TestCertificate server = TestCertificate::serverSignedBy(authority);
    auto folder = std::filesystem::temp_directory_path() / ("varnel-standin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "server.pem") << server.certificatePem();
    std::ofstream(folder / "server.key") << server.privateKeyPem();

    fakecluster::ServerOptions options;
    options.certFile = (folder / "server.pem").string();
    options.keyFile = (folder / "server.key").string();
    options.user = "elastic";
    options.password = "changeme";
    fakecluster::FakeCluster& cluster = makeCluster(options);
    cluster.start();
    const std::string host = cluster.baseUrl();
    const std::string ca = authority.certificatePem();

    EXPECT_EQ(service.TestClient(host, "elastic", "changeme", ca, true, false), "");
    std::string rejected = service.TestClient(host, "elastic", "wrong", ca, true, false);
    EXPECT_NE(rejected.find("security_exception"), std::string::npos) << rejected;
    std::string unverified = service.TestClient(host, "elastic", "changeme", "", true, false);
    EXPECT_EQ(unverified.rfind("Get \"" + host + "/_cluster/health\": ", 0), 0u) << unverified;
    EXPECT_EQ(service.TestClient(host, "elastic", "changeme", "", true, true), "");

    service.SetConnect("tls", host, "elastic", "changeme", ca, true, false);
    EXPECT_EQ(service.GetHealth().err, "");
    service.SetConnect("tls", host, "", "", ca, true, false);
    EXPECT_NE(service.GetHealth().err.find("security_exception"), std::string::npos);
    EXPECT_FALSE(cluster.lastRequest()->hasHeader("Authorization"));
    std::filesystem::remove_all(folder);
}

// Several threads send requests while another flips the connection between two stand-ins
// that each demand their own credentials: every request must carry its stand-in's.
TEST_F(StandInTest, SwitchingBetweenStandInsUnderLoad) {
    fakecluster::ServerOptions alice;
    alice.user = "alice";
    alice.password = "alice-secret";
    fakecluster::ServerOptions bob;
    bob.user = "bob";
    bob.password = "bob-secret";
    fakecluster::FakeCluster& a = makeCluster(alice);
    fakecluster::FakeCluster& b = makeCluster(bob);
    a.start();
    b.start();
    auto select = [&](const fakecluster::FakeCluster& cluster) {
        const auto& o = cluster.options();
        service.SetConnect(o.user, cluster.baseUrl(), o.user, o.password, "", false, false);
    };
    select(a);

    constexpr int kThreads = 8;
    constexpr int kRequests = 40;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kRequests; ++i) {
                if (!service.GetHealth().err.empty()) {
                    ++failures;
                }
            }
        });
    }
    std::thread flipper([&] {
        for (int i = 0; !stop; ++i) {
            select(i % 2 == 0 ? b : a);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (auto& worker : workers) {
        worker.join();
    }
    stop = true;
    flipper.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(a.requestCount() + b.requestCount(), static_cast<std::size_t>(kThreads * kRequests));
    EXPECT_GT(a.requestCount(), 0u);
    EXPECT_GT(b.requestCount(), 0u);
    for (const auto* cluster : {&a, &b}) {
        const std::string expected =
            cluster == &a ? "Basic YWxpY2U6YWxpY2Utc2VjcmV0" : "Basic Ym9iOmJvYi1zZWNyZXQ=";
        for (const auto& request : cluster->requests()) {
            EXPECT_EQ(request.header("Authorization"), expected);
        }
    }
}

TEST_F(StandInTest, ShardsOfTheDemoExplainWhyTheClusterIsRed) {
    fakecluster::FakeCluster& cluster = makeCluster();
    cluster.seedDemo();
    cluster.start();
    connect(cluster);

    ShardsResp shards = service.GetShards();
    ASSERT_EQ(shards.err, "");
    ASSERT_TRUE(shards.results);
    std::map<std::string, std::string> reasons;  // "index/shard/p|r" of each unassigned copy
    int withStore = 0;
    for (const ShardCopy& copy : *shards.results) {
        if (copy.state == "UNASSIGNED") {
            EXPECT_FALSE(copy.node);
            EXPECT_TRUE(copy.unassignedAt && !copy.unassignedAt->empty());
            reasons[copy.index + "/" + std::to_string(copy.shard) + (copy.primary ? "/p" : "/r")] =
                copy.unassignedReason.value_or("");
        } else {
            EXPECT_TRUE(copy.node);
            EXPECT_FALSE(copy.unassignedReason);
            withStore +=
                copy.storeBytes && *copy.storeBytes > 0 ? 1 : 0;  // a closed index's copies have none
        }
    }
    EXPECT_GT(withStore, 10);
    EXPECT_EQ(reasons["inventory-legacy/0/p"], "NODE_LEFT");
    EXPECT_EQ(reasons["inventory-legacy/0/r"], "NODE_LEFT");
    EXPECT_EQ(reasons.count("inventory-legacy/1/p"), 0u);
    EXPECT_EQ(reasons["users/0/r"], "REPLICA_ADDED");

    ExplanationResp lost = service.ExplainAllocation("inventory-legacy", 0, true);
    ASSERT_EQ(lost.err, "");
    ASSERT_TRUE(lost.result);
    EXPECT_EQ(lost.result->canAllocate, "no_valid_shard_copy");
    ASSERT_EQ(lost.result->nodes.size(), 3u);
    EXPECT_EQ(lost.result->nodes[0].storeFound, false);

    ExplanationResp replica = service.ExplainAllocation("inventory-legacy", 0, false);
    ASSERT_EQ(replica.err, "");
    ASSERT_TRUE(replica.result);
    EXPECT_FALSE(replica.result->primary);
    ASSERT_FALSE(replica.result->nodes.empty());
    ASSERT_FALSE(replica.result->nodes[0].deciders.empty());
    EXPECT_EQ(replica.result->nodes[0].deciders[0].decider, "replica_after_primary_active");

    ExplanationResp missing = service.ExplainAllocation("no-such-index", 0, true);
    EXPECT_NE(missing.err.find("index_not_found_exception"), std::string::npos);
    EXPECT_FALSE(missing.result);
}

TEST_F(StandInTest, DiskWatermarksFollowTheClusterSettings) {
    fakecluster::FakeCluster& cluster = makeCluster();
    cluster.start();
    connect(cluster);
    WatermarksResp defaults = service.GetDiskWatermarks();
    ASSERT_EQ(defaults.err, "");
    ASSERT_TRUE(defaults.result);
    EXPECT_EQ(defaults.result->low.source, "defaults");
    EXPECT_EQ(defaults.result->low.usedPercent, 85.0);
    EXPECT_EQ(defaults.result->floodStage.usedPercent, 95.0);

    TextResultResp put =
        service.Search("PUT", "/_cluster/settings",
                       R"({"persistent":{"cluster.routing.allocation.disk.watermark.low":"0.7"},)"
                       R"("transient":{"cluster":{"routing":{"allocation":{"disk":{"watermark":)"
                       R"({"high":"20gb"}}}}}}})");
    ASSERT_EQ(put.err, "");
    WatermarksResp set = service.GetDiskWatermarks();
    ASSERT_TRUE(set.result);
    EXPECT_EQ(set.result->low.source, "persistent");
    EXPECT_NEAR(set.result->low.usedPercent.value_or(0), 70.0, 1e-9);
    EXPECT_EQ(set.result->high.source, "transient");
    EXPECT_EQ(set.result->high.kind, "free");
    EXPECT_EQ(set.result->high.freeBytes, 20LL << 30);
    EXPECT_EQ(set.result->floodStage.source, "defaults");
}
