// Replies of the stand-in's REST endpoints, over real HTTP on loopback.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "FakeCluster.h"
#include "StandInClient.h"

using fakecluster::FakeCluster;
using fakecluster::IndexSpec;
using fakecluster::NodeSpec;
using fakecluster::TaskSpec;
using nlohmann::json;

namespace {

class ClusterApiTest : public ::testing::Test {
protected:
    void SetUp() override { cluster.start(); }

    FakeCluster cluster;
    StandInClient client{cluster};
};

// The error document of the cluster: root_cause with the same type, and the HTTP status repeated.
void expectErrorDocument(const Answer& answer, int status, const std::string& type) {
    ASSERT_EQ(answer.status, status) << answer.body;
    EXPECT_EQ(answer.contentType, "application/json");
    const auto doc = answer.json();
    EXPECT_EQ(doc["status"], status);
    EXPECT_EQ(doc["error"]["type"], type);
    ASSERT_TRUE(doc["error"]["root_cause"].is_array());
    EXPECT_FALSE(doc["error"]["reason"].get<std::string>().empty());
}

TEST_F(ClusterApiTest, HealthFollowsTheWorstIndex) {
    auto health = client.get("/_cluster/health");
    ASSERT_EQ(health.status, 200);
    EXPECT_EQ(health.contentType, "application/json");
    auto doc = health.json();
    EXPECT_EQ(doc.size(), 15u) << doc.dump();
    EXPECT_EQ(doc["status"], "green");
    EXPECT_EQ(doc["number_of_nodes"], 1);

    // One data node cannot hold a replica.
    cluster.createIndex("logs", IndexSpec{2, 1});
    doc = client.get("/_cluster/health").json();
    EXPECT_EQ(doc["status"], "yellow");
    EXPECT_EQ(doc["active_primary_shards"], 2);
    EXPECT_EQ(doc["unassigned_shards"], 2);
    EXPECT_DOUBLE_EQ(doc["active_shards_percent_as_number"].get<double>(), 50.0);

    cluster.createIndex("broken", IndexSpec{1, 0, "", "", {}, std::string("red")});
    EXPECT_EQ(client.get("/_cluster/health").json()["status"], "red");
    EXPECT_EQ(client.get("/_cluster/health/logs").json()["status"], "yellow");
    EXPECT_EQ(client.get("/_cluster/health/missing").status, 408);
}

TEST_F(ClusterApiTest, StatsAndSettingsHaveTheFiguresTheViewsRead) {
    cluster.createIndex("a", IndexSpec{1, 0});
    cluster.addDocuments("a", {R"({"x":1})", R"({"x":2})"});
    const auto stats = client.get("/_cluster/stats?format=json&pretty");
    ASSERT_EQ(stats.status, 200);
    EXPECT_NE(stats.body.find("\n  \"indices\" : {"), std::string::npos) << "pretty output is indented";
    const auto doc = stats.json();
    EXPECT_EQ(doc["indices"]["count"], 1);
    EXPECT_EQ(doc["indices"]["docs"]["count"], 2);
    EXPECT_EQ(doc["nodes"]["count"]["total"], 1);
    EXPECT_TRUE(doc["nodes"]["versions"].is_array());
    EXPECT_TRUE(doc["indices"]["store"]["size_in_bytes"].is_number_integer());

    ASSERT_EQ(
        client
            .put("/_cluster/settings", R"({"persistent":{"cluster.routing.allocation.enable":"primaries"}})")
            .status,
        200);
    auto settings = client.get("/_cluster/settings").json();
    EXPECT_EQ(settings["persistent"]["cluster"]["routing"]["allocation"]["enable"], "primaries");
    EXPECT_EQ(settings["transient"], json::object());
    settings = client.get("/_cluster/settings?include_defaults=true&flat_settings=true").json();
    EXPECT_EQ(settings["persistent"]["cluster.routing.allocation.enable"], "primaries");
    EXPECT_TRUE(settings["defaults"].contains("search.max_keep_alive"));
    EXPECT_FALSE(settings["defaults"].contains("cluster.routing.allocation.enable"));
    expectErrorDocument(client.put("/_cluster/settings", R"({"persistent":{"no.such":1}})"), 400,
                        "illegal_argument_exception");
}

TEST_F(ClusterApiTest, CatNodesGivesTheRequestedColumnsAsTexts) {
    NodeSpec second;
    second.name = "data-2";
    second.ip = "10.0.0.2";
    second.roles = "di";
    second.heapUsedBytes = 512LL << 20;
    second.heapMaxBytes = 1LL << 30;
    second.columns["cpu"] = std::nullopt;
    cluster.addNode(second);
    const std::string columns =
        "ip,name,heap.percent,heap.current,heap.max,ram.percent,ram.current,ram.max,node.role,master,cpu,"
        "load_5m,"
        "disk.used_percent,disk.used,disk.total,fielddataMemory,queryCacheMemory,requestCacheMemory,"
        "segmentsMemory,"
        "segments.count";
    const auto answer = client.get("/_cat/nodes?format=json&pretty&h=" + columns);
    ASSERT_EQ(answer.status, 200);
    const auto rows = answer.json();
    ASSERT_EQ(rows.size(), 2u);
    std::set<std::string> keys;
    for (const auto& [key, value] : rows[1].items()) {
        keys.insert(key);
        EXPECT_TRUE(value.is_string() || value.is_null()) << key;
    }
    EXPECT_EQ(keys.size(), 20u);
    EXPECT_TRUE(keys.contains("fielddataMemory")) << "an alias stays the key it was asked as";
    EXPECT_EQ(rows[0]["master"], "*");
    EXPECT_EQ(rows[1]["master"], "-");
    EXPECT_EQ(rows[1]["heap.percent"], "50");
    EXPECT_EQ(rows[1]["heap.current"], "512mb");
    EXPECT_EQ(rows[1]["node.role"], "di");
    EXPECT_TRUE(rows[1]["cpu"].is_null());
    EXPECT_TRUE(rows[0].contains("load_5m"));

    const auto text = client.get("/_cat/nodes?v&h=name,master");
    EXPECT_EQ(text.contentType, "text/plain; charset=UTF-8");
    EXPECT_EQ(text.body, "name        master\nfake-node-1 *\ndata-2      -\n");
    EXPECT_EQ(client.get("/_cat/nodes?bytes=b&format=json&h=heap.max").json()[1]["heap.max"], "1073741824");
}

TEST_F(ClusterApiTest, CatIndicesListsByPatternWithPlainByteCounts) {
    cluster.createIndex("logs-a", IndexSpec{1, 0});
    cluster.createIndex("logs-b", IndexSpec{1, 0});
    cluster.createIndex("users", IndexSpec{1, 0});
    cluster.addDocuments("logs-a", {R"({"m":"x"})"});
    cluster.closeIndex("logs-b");

    const auto rows = client.get("/_cat/indices?format=json&pretty&bytes=b&index=*log*").json();
    ASSERT_EQ(rows.size(), 2u);
    for (const char* key : {"health", "status", "index", "uuid", "pri", "rep", "docs.count", "docs.deleted",
                            "store.size", "pri.store.size"}) {
        EXPECT_TRUE(rows[0].contains(key)) << key;
    }
    EXPECT_EQ(rows[0]["index"], "logs-a");
    EXPECT_EQ(rows[0]["status"], "open");
    EXPECT_EQ(rows[0]["docs.count"], "1");
    const std::string size = rows[0]["store.size"];
    EXPECT_FALSE(size.empty());
    EXPECT_TRUE(std::all_of(size.begin(), size.end(), ::isdigit)) << size;
    EXPECT_EQ(rows[1]["status"], "close");
    EXPECT_TRUE(rows[1]["docs.count"].is_null());
    EXPECT_TRUE(rows[1]["store.size"].is_null());

    EXPECT_EQ(client.get("/_cat/indices?format=json&index=*nothing*").json(), json::array());
    EXPECT_EQ(client.get("/_cat/indices/users?format=json").json().size(), 1u);
    expectErrorDocument(client.get("/_cat/indices/missing?format=json"), 404, "index_not_found_exception");

    const auto text = client.get("/_cat/indices?h=index,docs.count&s=index:desc");
    EXPECT_EQ(text.contentType, "text/plain; charset=UTF-8");
    EXPECT_EQ(text.body, "users  0\nlogs-b  \nlogs-a 1\n");
}

TEST_F(ClusterApiTest, IndexLifecycle) {
    auto created = client.put("/books", R"({"settings":{"number_of_shards":3,"number_of_replicas":0},)"
                                        R"("mappings":{"properties":{"title":{"type":"text"}}}})");
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.json(),
              json::parse(R"({"acknowledged":true,"shards_acknowledged":true,"index":"books"})"));
    expectErrorDocument(client.put("/books"), 400, "resource_already_exists_exception");

    auto info = client.get("/books").json()["books"];
    EXPECT_EQ(info["settings"]["index"]["number_of_shards"], "3");
    EXPECT_EQ(info["settings"]["index"]["number_of_replicas"], "0");
    EXPECT_EQ(info["mappings"]["properties"]["title"]["type"], "text");
    EXPECT_EQ(info["aliases"], json::object());
    EXPECT_EQ(client.get("/books/_settings").json()["books"]["settings"]["index"]["provided_name"], "books");
    EXPECT_TRUE(client.get("/books/_mapping").json()["books"]["mappings"].contains("properties"));
    EXPECT_EQ(client.get("/books/_stats").json()["indices"]["books"]["primaries"]["docs"]["count"], 0);
    EXPECT_TRUE(client.get("/books/_segments").json()["indices"]["books"]["shards"].contains("2"));

    auto closed = client.post("/books/_close");
    ASSERT_EQ(closed.status, 200);
    EXPECT_EQ(closed.json()["indices"]["books"]["closed"], true);
    expectErrorDocument(client.post("/books/_refresh"), 400, "index_closed_exception");
    expectErrorDocument(client.post("/books/_search"), 400, "index_closed_exception");
    EXPECT_EQ(client.post("/books/_open").json(),
              json::parse(R"({"acknowledged":true,"shards_acknowledged":true})"));
    for (const char* action :
         {"/books/_refresh", "/books/_flush", "/books/_cache/clear", "/books/_forcemerge"}) {
        const auto answer = client.post(action);
        ASSERT_EQ(answer.status, 200) << action;
        EXPECT_EQ(answer.json()["_shards"]["total"], 3) << action;
    }
    const auto merge = client.post("/books/_forcemerge?wait_for_completion=false").json();
    EXPECT_NE(merge["task"].get<std::string>().find(':'), std::string::npos);

    EXPECT_EQ(client.del("/books").json(), json::parse(R"({"acknowledged":true})"));
    expectErrorDocument(client.del("/books"), 404, "index_not_found_exception");
    expectErrorDocument(client.get("/books"), 404, "index_not_found_exception");
    EXPECT_EQ(client.head("/books").status, 404);
    expectErrorDocument(client.del("/*"), 400, "illegal_argument_exception");
}

TEST_F(ClusterApiTest, InvalidIndexNamesAreRefused) {
    const std::vector<std::string> names = {"UPPER",
                                            "_under",
                                            "-dash",
                                            "+plus",
                                            "a%20b",
                                            "a%2Cb",
                                            "a%23b",
                                            "a:b",
                                            "a%22b",
                                            "..",
                                            std::string(256, 'x')};
    for (const auto& name : names) {
        const auto answer = client.put("/" + name);
        expectErrorDocument(answer, 400, "invalid_index_name_exception");
    }
    const auto answer = client.put("/x", R"({"settings":{"number_of_shards":0}})");
    expectErrorDocument(answer, 400, "illegal_argument_exception");
    expectErrorDocument(client.put("/y", R"({"unknown":{}})"), 400, "parse_exception");
    expectErrorDocument(client.put("/z", R"({"mappings":{"properties":{"f":{"type":"nope"}}}})"), 400,
                        "mapper_parsing_exception");
}

TEST_F(ClusterApiTest, AliasesByIndexAndByName) {
    cluster.createIndex("a", IndexSpec{1, 0, "", "", {"x", "y"}});
    cluster.createIndex("b", IndexSpec{1, 0});
    auto doc = client.get("/a,b/_alias").json();
    EXPECT_EQ(doc["a"]["aliases"], json::parse(R"({"x":{},"y":{}})"));
    EXPECT_EQ(doc["b"]["aliases"], json::object());
    EXPECT_EQ(client.get("//_alias").json().size(), 2u) << "an empty index list means every index";
    EXPECT_EQ(client.get("/_alias/x").json(), json::parse(R"({"a":{"aliases":{"x":{}}}})"));
    EXPECT_EQ(client.get("/_alias/nope").status, 404);
    expectErrorDocument(client.get("/a,missing/_alias"), 404, "index_not_found_exception");

    ASSERT_EQ(client.put("/b/_alias/x").status, 200);
    ASSERT_EQ(client.post("/_aliases", R"({"actions":[{"remove":{"index":"a","alias":"y"}}]})").status, 200);
    doc = client.get("/_alias").json();
    EXPECT_EQ(doc["a"]["aliases"], json::parse(R"({"x":{}})"));
    EXPECT_EQ(doc["b"]["aliases"], json::parse(R"({"x":{}})"));
    // An alias names its indexes anywhere an index is expected.
    cluster.addDocuments("b", {R"({"n":1})"});
    EXPECT_EQ(client.post("/x/_search").json()["hits"]["total"]["value"], 1);
    expectErrorDocument(client.del("/a/_alias/zzz"), 404, "aliases_not_found_exception");
}

TEST_F(ClusterApiTest, DocumentsAreStoredAndReturnedByteForByte) {
    const std::string source = "{ \"title\" : \"分布式 搜索\",\n  \"n\":1.50 }";
    const auto created = client.post("/notes/_doc", source);
    ASSERT_EQ(created.status, 201) << created.body;
    const auto doc = created.json();
    EXPECT_EQ(doc["result"], "created");
    EXPECT_EQ(doc["_index"], "notes");
    const std::string id = doc["_id"];
    EXPECT_EQ(id.size(), 20u);
    EXPECT_EQ(created.header("Location"), "/notes/_doc/" + id);

    const auto search = client.post(
        "/notes/_search", R"({"query":{"query_string":{"query":"*"}},"size":10,"from":0,"sort":[]})");
    ASSERT_EQ(search.status, 200);
    EXPECT_NE(search.body.find("\"_source\":" + source + "}"), std::string::npos) << search.body;
    const auto hit = search.json()["hits"]["hits"][0];
    EXPECT_EQ(hit["_id"], id);
    EXPECT_EQ(hit["_index"], "notes");
    EXPECT_DOUBLE_EQ(hit["_score"].get<double>(), 1.0);

    auto put = client.put("/notes/_doc/fixed", R"({"n":1})");
    EXPECT_EQ(put.status, 201);
    put = client.put("/notes/_doc/fixed", R"({"n":2})");
    EXPECT_EQ(put.status, 200);
    EXPECT_EQ(put.json()["result"], "updated");
    EXPECT_EQ(put.json()["_version"], 2);
    EXPECT_EQ(client.get("/notes/_doc/fixed").json()["_source"], json::parse(R"({"n":2})"));
    EXPECT_EQ(client.get("/notes/_doc/nope").status, 404);
    EXPECT_EQ(client.put("/notes/_create/fixed", R"({"n":3})").status, 409);
    EXPECT_EQ(client.del("/notes/_doc/fixed").json()["result"], "deleted");
    EXPECT_EQ(client.del("/notes/_doc/fixed").status, 404);
    EXPECT_EQ(client.get("/_cat/indices/notes?format=json").json()[0]["docs.deleted"], "2");
}

TEST_F(ClusterApiTest, BadDocumentsGetTheClustersErrors) {
    cluster.createIndex(
        "typed", IndexSpec{1, 0, "", R"({"properties":{"age":{"type":"integer"},"ok":{"type":"boolean"}}})"});
    struct Case {
        std::string body;
        int status;
        std::string type;
        std::string causeType;
    };
    const std::vector<Case> cases = {
        {R"({"age":"old"})", 400, "mapper_parsing_exception", "number_format_exception"},
        {R"({"ok":"maybe"})", 400, "mapper_parsing_exception", "illegal_argument_exception"},
        {R"({"age":)", 400, "mapper_parsing_exception", "json_parse_exception"},
        {"[1,2]", 400, "mapper_parsing_exception", "not_x_content_exception"},
        {"", 400, "action_request_validation_exception", ""},
    };
    for (const auto& c : cases) {
        const auto answer = client.post("/typed/_doc", c.body);
        expectErrorDocument(answer, c.status, c.type);
        if (!c.causeType.empty()) {
            EXPECT_EQ(answer.json()["error"]["caused_by"]["type"], c.causeType) << c.body;
        }
    }
    EXPECT_EQ(client.post("/typed/_doc", R"({"age":"42","extra":"new field"})").status, 201);
    EXPECT_EQ(client.get("/typed/_mapping").json()["typed"]["mappings"]["properties"]["extra"]["type"],
              "text");
    const auto noType = client.send("POST", "/typed/_doc", R"({"age":1})", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(noType.status, 406);
    EXPECT_EQ(noType.json()["error"], "Content-Type header [text/plain] is not supported");
}

TEST_F(ClusterApiTest, SearchQueriesSelectTheRightDocuments) {
    cluster.createIndex(
        "people", IndexSpec{1, 0, "", R"({"properties":{"city":{"type":"keyword"},"age":{"type":"long"}}})"});
    cluster.addDocuments("people",
                         {R"({"name":"Li Lei","city":"北京","age":30,"bio":"likes quick brown foxes"})",
                          R"({"name":"Han Meimei","city":"上海","age":25,"bio":"分布式系统"})",
                          R"({"name":"Jim Green","city":"北京","age":41})",
                          R"({"name":"Lucy","city":"广州","age":19,"tags":["vip","new"]})"});
    struct Case {
        std::string body;
        std::size_t hits;
    };
    const std::vector<Case> cases = {
        {R"({"query":{"match_all":{}}})", 4},
        {R"({"query":{"query_string":{"query":"*"}}})", 4},
        {R"({"query":{"term":{"city":"北京"}}})", 2},
        {R"({"query":{"term":{"city":{"value":"上海"}}}})", 1},
        {R"({"query":{"term":{"tags":"vip"}}})", 1},
        {R"({"query":{"term":{"name.keyword":"Lucy"}}})", 1},
        {R"({"query":{"terms":{"age":[30,41]}}})", 2},
        {R"({"query":{"match":{"bio":"Quick"}}})", 1},
        {R"({"query":{"match":{"bio":"系统"}}})", 1},
        {R"({"query":{"range":{"age":{"gte":25,"lt":41}}}})", 2},
        {R"({"query":{"exists":{"field":"tags"}}})", 1},
        {R"({"query":{"bool":{"must":[{"term":{"city":"北京"}}],"must_not":[{"range":{"age":{"gt":35}}}]}}})",
         1},
        {R"({"query":{"bool":{"should":[{"term":{"city":"上海"}},{"term":{"city":"广州"}}]}}})", 2},
        {R"({"query":{"query_string":{"query":"city:北京"}}})", 2},
    };
    for (const auto& c : cases) {
        const auto answer = client.post("/people/_search", c.body);
        ASSERT_EQ(answer.status, 200) << c.body << " " << answer.body;
        EXPECT_EQ(answer.json()["hits"]["hits"].size(), c.hits) << c.body;
        EXPECT_EQ(answer.json()["hits"]["total"]["value"], c.hits) << c.body;
    }
    auto page = client.post("/people/_search", R"({"size":2,"from":1,"sort":[{"age":"desc"}]})").json();
    EXPECT_EQ(page["hits"]["total"]["value"], 4);
    ASSERT_EQ(page["hits"]["hits"].size(), 2u);
    EXPECT_EQ(page["hits"]["hits"][0]["_source"]["age"], 30);
    EXPECT_EQ(page["hits"]["hits"][0]["sort"], json::array({30}));
    EXPECT_TRUE(page["hits"]["max_score"].is_null());
    EXPECT_EQ(client.get("/people/_search?q=city:上海&size=0").json()["hits"]["total"]["value"], 1);
    EXPECT_EQ(client.post("/people/_count", R"({"query":{"term":{"city":"北京"}}})").json()["count"], 2);
    EXPECT_EQ(client.post("/_search?size=0").json()["hits"]["total"]["value"], 4);

    // A whole search body where a query clause belongs is refused, as the export relies on.
    const auto refused =
        client.post("/people/_search", R"({"size": 10000, "query": {"query": {"match_all": {}}}})");
    expectErrorDocument(refused, 400, "parsing_exception");
    EXPECT_EQ(refused.json()["error"]["reason"], "unknown query [query]");
    expectErrorDocument(client.post("/people/_search", R"({"size":10001})"), 400,
                        "search_phase_execution_exception");
    expectErrorDocument(client.post("/people/_search", R"({"query":)"), 400, "json_parse_exception");
    expectErrorDocument(client.post("/people/_search", R"({"sizes":1})"), 400, "parsing_exception");
    expectErrorDocument(client.post("/missing/_search"), 404, "index_not_found_exception");
    EXPECT_EQ(client.post("/miss*/_search").json()["hits"]["total"]["value"], 0);
}

TEST_F(ClusterApiTest, TasksAreListedByNodeAndCancelled) {
    NodeSpec other;
    other.name = "node-b";
    other.ip = "10.0.0.9";
    cluster.addNode(other);
    const auto ids = cluster.nodeIds();
    const std::string parent = cluster.addTask(
        TaskSpec{ids[0], 0, "transport", "indices:data/write/reindex", "reindex", 1000, 5, true, ""});
    cluster.addTask(TaskSpec{ids[0], 0, "transport", "indices:data/write/bulk", "", 2000, 7, false, parent});
    cluster.addTask(TaskSpec{"node-b", 0, "transport", "indices:data/read/search", "", 3000, 9, true, ""});
    cluster.addTask(TaskSpec{"node-b", 77, "direct", "cluster:monitor/nodes/stats", "", 4000, 11, false, ""});

    const auto doc = client.get("/_tasks?format=json&pretty").json();
    ASSERT_EQ(doc["nodes"].size(), 2u);
    const auto& second = doc["nodes"][ids[1]];
    EXPECT_EQ(second["name"], "node-b");
    EXPECT_EQ(second["ip"], "10.0.0.9:9300");
    ASSERT_EQ(second["tasks"].size(), 2u);
    const auto& task = second["tasks"][ids[1] + ":77"];
    EXPECT_EQ(task["node"], ids[1]);
    EXPECT_EQ(task["id"], 77);
    EXPECT_EQ(task["start_time_in_millis"], 4000);
    EXPECT_EQ(task["running_time_in_nanos"], 11);
    EXPECT_EQ(task["cancellable"], false);
    EXPECT_FALSE(task.contains("parent_task_id"));
    EXPECT_EQ(doc["nodes"][ids[0]]["tasks"].size(), 2u);
    bool childFound = false;
    for (const auto& [key, entry] : doc["nodes"][ids[0]]["tasks"].items()) {
        childFound = childFound || entry.value("parent_task_id", "") == parent;
    }
    EXPECT_TRUE(childFound);
    EXPECT_TRUE(
        client.get("/_tasks?detailed=true").json()["nodes"][ids[0]]["tasks"][parent].contains("description"));
    EXPECT_EQ(client.get("/_tasks?actions=*search").json()["nodes"].size(), 1u);

    const auto cancelled = client.post("/_tasks/" + parent + "/_cancel");
    ASSERT_EQ(cancelled.status, 200) << cancelled.body;
    EXPECT_EQ(cancelled.json()["nodes"][ids[0]]["tasks"][parent]["cancelled"], true);
    EXPECT_FALSE(client.get("/_tasks").json()["nodes"].contains(ids[0])) << "the task and its child are gone";
    expectErrorDocument(client.post("/_tasks/" + parent + "/_cancel"), 404, "resource_not_found_exception");
    expectErrorDocument(client.post("/_tasks/" + ids[1] + ":77/_cancel"), 400, "illegal_argument_exception");
    expectErrorDocument(client.post("/_tasks/a%2Fb/_cancel"), 400, "illegal_argument_exception");
    EXPECT_EQ(client.get("/_tasks/" + ids[1] + ":77").json()["task"]["action"],
              "cluster:monitor/nodes/stats");
}

TEST_F(ClusterApiTest, DemoSeedLooksLikeABusyCluster) {
    cluster.seedDemo();
    const auto nodes = client.get("/_cat/nodes?format=json&h=name,ip,master,heap.percent").json();
    ASSERT_EQ(nodes.size(), 3u);
    const auto indexes = client.get("/_cat/indices?format=json").json();
    EXPECT_GE(indexes.size(), 12u);
    std::set<std::string> health;
    std::set<std::string> status;
    for (const auto& row : indexes) {
        health.insert(row["health"].get<std::string>());
        status.insert(row["status"].get<std::string>());
    }
    EXPECT_EQ(health, (std::set<std::string>{"green", "yellow", "red"}));
    EXPECT_TRUE(status.contains("close"));
    EXPECT_FALSE(client.get("/_cat/aliases?format=json").json().empty());
    const auto articles = client.post("/articles/_search", R"({"size":1})");
    EXPECT_NE(articles.body.find("本文介绍"), std::string::npos);
    int cancellable = 0;
    const auto tasks = client.get("/_tasks").json();
    for (const auto& [id, node] : tasks["nodes"].items()) {
        for (const auto& [taskId, task] : node["tasks"].items()) {
            cancellable += task["cancellable"].get<bool>() ? 1 : 0;
        }
    }
    EXPECT_GE(cancellable, 2);
}

}  // namespace
