// The stand-in's replies against real Elasticsearch replies (tests/fixtures/elasticsearch):
// wherever Varnel reads a member, the stand-in sends it with the JSON type the server sends.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FakeCluster.h"
#include "ReplyFixtures.h"
#include "StandInClient.h"

using fakecluster::FakeCluster;
using fakecluster::IndexSpec;
using fakecluster::ServerOptions;
using fakecluster::TaskSpec;
using nlohmann::json;
using varnel::test::replyFixture;

namespace {

// Numbers are one kind: a server may send 100 where another sends 100.0.
std::string kindOf(const json& value) {
    return value.is_number() ? "number" : value.type_name();
}

std::vector<std::string> stepsOf(const std::string& path) {
    std::vector<std::string> steps;
    std::stringstream in(path);
    for (std::string step; std::getline(in, step, '/');) {
        steps.push_back(step);
    }
    return steps;
}

// The values at a path of steps; "*" is every element of an array or every member of an
// object. Where a named member is absent, or a step meets a value of another kind, the place
// goes into `faults`.
void collect(const json& value, const std::vector<std::string>& steps, std::size_t next,
             const std::string& where, std::vector<const json*>& found, std::vector<std::string>& faults,
             bool optional) {
    if (next == steps.size()) {
        found.push_back(&value);
        return;
    }
    const std::string& step = steps[next];
    if (step == "*") {
        if (!value.is_array() && !value.is_object()) {
            faults.push_back(where + " is " + value.type_name() + ", not an array or object");
            return;
        }
        for (const auto& [key, member] : value.items()) {
            collect(member, steps, next + 1, where + "/" + key, found, faults, optional);
        }
        return;
    }
    if (!value.is_object()) {
        faults.push_back(where + " is " + value.type_name() + ", not an object");
        return;
    }
    const auto member = value.find(step);
    if (member == value.end()) {
        if (!(optional && next + 1 == steps.size())) {
            faults.push_back(where + " has no member \"" + step + "\"");
        }
        return;
    }
    collect(*member, steps, next + 1, where + "/" + step, found, faults, optional);
}

// Holds the stand-in's reply to the fixture's shape at each path Varnel reads. A path that
// ends in "?" names a member that only some objects carry.
void expectSameShape(const json& fixture, const json& standIn, const std::vector<std::string>& reads) {
    for (std::string path : reads) {
        SCOPED_TRACE(path);
        const bool optional = path.ends_with("?");
        if (optional) {
            path.pop_back();
        }
        const auto steps = stepsOf(path);
        std::vector<const json*> expected;
        std::vector<std::string> fixtureFaults;
        collect(fixture, steps, 0, "", expected, fixtureFaults, optional);
        ASSERT_FALSE(expected.empty()) << "the fixture has nothing at " << path;
        std::set<std::string> kinds;
        for (const json* value : expected) {
            kinds.insert(kindOf(*value));
        }

        std::vector<const json*> sent;
        std::vector<std::string> faults;
        collect(standIn, steps, 0, "", sent, faults, optional);
        for (const std::string& fault : faults) {
            ADD_FAILURE() << "stand-in reply: " << fault;
        }
        if (!optional && faults.empty()) {
            EXPECT_FALSE(sent.empty()) << "the stand-in sent nothing at " << path << ": " << standIn.dump();
        }
        for (const json* value : sent) {
            EXPECT_TRUE(kinds.count(kindOf(*value)))
                << path << " is " << kindOf(*value) << " (" << value->dump() << "), the server sends "
                << *kinds.begin();
        }
    }
}

// The column names of a _cat table's heading line.
std::vector<std::string> headingOf(const std::string& table) {
    std::stringstream line(table.substr(0, table.find('\n')));
    std::vector<std::string> names;
    for (std::string name; line >> name;) {
        names.push_back(name);
    }
    return names;
}

constexpr const char* kNodeColumns =
    "ip,name,heap.percent,heap.current,heap.max,ram.percent,ram.current,ram.max,node.role,master,cpu,load_5m,"
    "disk.used_percent,disk.used,disk.total,fielddataMemory,queryCacheMemory,requestCacheMemory,"
    "segmentsMemory,segments.count";

std::vector<std::string> nodeColumnReads() {
    std::vector<std::string> reads;
    std::stringstream in(kNodeColumns);
    for (std::string column; std::getline(in, column, ',');) {
        reads.push_back("*/" + column);
    }
    return reads;
}

const std::vector<std::string> kErrorReads = {"error/root_cause/*/type", "error/root_cause/*/reason",
                                              "error/type", "error/reason", "status"};

struct Conformance {
    std::string name;
    std::function<Answer(StandInClient&)> ask;
    std::string fixture;
    int status;
    std::vector<std::string> reads;  // empty for a text table: its heading is compared
};

class ConformanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        cluster.start();
        cluster.createIndex(
            "my-index-000001",
            IndexSpec{
                1, 0, "", R"({"properties":{"message":{"type":"text"}}})", {"alias_1"}, std::nullopt, false});
        cluster.addDocuments("my-index-000001", {R"({"user":{"id":"kimchy"},"message":"GET /search"})",
                                                 R"({"user":{"id":"elkbee"},"message":"POST /search"})"});
        cluster.createIndex("closed-index", IndexSpec{1, 0, "", "", {}, std::nullopt, true});
        cluster.createIndex("red-index", IndexSpec{1, 0, "", "", {}, std::string("red"), false});
        const std::string parent = cluster.addTask(
            TaskSpec{"", 0, "transport", "indices:data/write/reindex", "reindex", 0, std::nullopt, true, ""});
        cluster.addTask(
            TaskSpec{"", 0, "direct", "indices:data/write/bulk[s]", "", 0, std::nullopt, false, parent});
        secured.start();
    }

    FakeCluster cluster;
    FakeCluster secured{ServerOptions{.user = "elastic", .password = "changeme"}};
    StandInClient client{cluster};
};

TEST_F(ConformanceTest, RepliesHaveTheServersShape) {
    const std::vector<std::string> healthReads = {"cluster_name",
                                                  "status",
                                                  "timed_out",
                                                  "number_of_nodes",
                                                  "number_of_data_nodes",
                                                  "active_primary_shards",
                                                  "active_shards",
                                                  "relocating_shards",
                                                  "initializing_shards",
                                                  "unassigned_shards",
                                                  "delayed_unassigned_shards",
                                                  "number_of_pending_tasks",
                                                  "number_of_in_flight_fetch",
                                                  "task_max_waiting_in_queue_millis",
                                                  "active_shards_percent_as_number"};
    const std::vector<std::string> taskReads = {"nodes/*/name",
                                                "nodes/*/ip",
                                                "nodes/*/tasks/*/type",
                                                "nodes/*/tasks/*/action",
                                                "nodes/*/tasks/*/start_time_in_millis",
                                                "nodes/*/tasks/*/running_time_in_nanos",
                                                "nodes/*/tasks/*/cancellable",
                                                "nodes/*/tasks/*/parent_task_id?"};
    // A cancellation lists what it cancelled; no parent here.
    const std::vector<std::string> cancelReads(taskReads.begin(), taskReads.end() - 1);
    const std::vector<std::string> pageReads = {"_scroll_id", "hits/total/value", "hits/total/relation",
                                                "hits/hits/*/_id", "hits/hits/*/_source"};
    // One row per reply kind.
    const std::vector<Conformance> rows = {
        {"health", [](StandInClient& c) { return c.get("/_cluster/health"); }, "cluster-health-yellow.json",
         200, healthReads},
        {"health, a wait that times out",
         [](StandInClient& c) { return c.get("/_cluster/health?wait_for_status=green&timeout=1ms"); },
         "cluster-health-red-timed-out.json", 408, healthReads},
        {"cluster stats",
         [](StandInClient& c) { return c.get("/_cluster/stats?format=json&pretty"); },
         "cluster-stats.json",
         200,
         {"cluster_name",
          "cluster_uuid",
          "status",
          "timestamp",
          "_nodes/total",
          "indices/count",
          "indices/shards/total",
          "indices/shards/primaries",
          "indices/docs/count",
          "indices/docs/deleted",
          "indices/store/size_in_bytes",
          "indices/fielddata/memory_size_in_bytes",
          "indices/query_cache/memory_size_in_bytes",
          "indices/segments/count",
          "indices/segments/memory_in_bytes",
          "nodes/count/total",
          "nodes/count/data",
          "nodes/count/master",
          "nodes/versions/*",
          "nodes/os/available_processors",
          "nodes/os/mem/total_in_bytes",
          "nodes/os/mem/used_percent",
          "nodes/jvm/mem/heap_used_in_bytes",
          "nodes/jvm/mem/heap_max_in_bytes",
          "nodes/jvm/threads",
          "nodes/fs/total_in_bytes",
          "nodes/fs/available_in_bytes"}},
        {"cluster settings",
         [](StandInClient& c) { return c.get("/_cluster/settings"); },
         "cluster-settings.json",
         200,
         {"persistent", "transient"}},
        {"node rows",
         [](StandInClient& c) {
             return c.get(std::string("/_cat/nodes?format=json&pretty&h=") + kNodeColumns);
         },
         "cat-nodes-varnel-columns.json", 200, nodeColumnReads()},
        {"node table as text",
         [](StandInClient& c) { return c.get("/_cat/nodes?v=true"); },
         "cat-nodes.txt",
         200,
         {}},
        {"index rows",
         [](StandInClient& c) { return c.get("/_cat/indices?format=json&pretty&bytes=b"); },
         "cat-indices-bytes.json",
         200,
         {"*/health", "*/status", "*/index", "*/uuid", "*/pri", "*/rep", "*/docs.count", "*/docs.deleted",
          "*/store.size", "*/pri.store.size"}},
        {"index table as text",
         [](StandInClient& c) { return c.get("/_cat/indices?v=true"); },
         "cat-indices.txt",
         200,
         {}},
        {"tasks by node", [](StandInClient& c) { return c.get("/_tasks?format=json&pretty"); }, "tasks.json",
         200, taskReads},
        {"tasks grouped by parents",
         [](StandInClient& c) { return c.get("/_tasks?group_by=parents"); },
         "tasks-grouped-by-parents.json",
         200,
         {"tasks/*/action", "tasks/*/type", "tasks/*/children/*/action",
          "tasks/*/children/*/parent_task_id"}},
        {"aliases",
         [](StandInClient& c) { return c.get("/my-index-000001/_alias"); },
         "aliases.json",
         200,
         {"*/aliases", "*/aliases/*"}},
        {"index info",
         [](StandInClient& c) { return c.get("/my-index-000001"); },
         "index-info.json",
         200,
         {"*/aliases/*", "*/mappings/properties/*/type", "*/settings/index/number_of_shards",
          "*/settings/index/number_of_replicas", "*/settings/index/uuid", "*/settings/index/creation_date",
          "*/settings/index/provided_name", "*/settings/index/version/created"}},
        {"index settings",
         [](StandInClient& c) { return c.get("/my-index-000001/_settings"); },
         "index-settings.json",
         200,
         {"*/settings/index/number_of_shards", "*/settings/index/number_of_replicas", "*/settings/index/uuid",
          "*/settings/index/creation_date", "*/settings/index/provided_name"}},
        {"index mappings",
         [](StandInClient& c) { return c.get("/my-index-000001/_mapping"); },
         "index-mappings.json",
         200,
         {"*/mappings/properties/*/type"}},
        {"index segments",
         [](StandInClient& c) { return c.get("/my-index-000001/_segments"); },
         "index-segments.json",
         200,
         {"_shards/total", "_shards/successful", "_shards/failed", "indices/*/shards/*/*/routing/state",
          "indices/*/shards/*/*/routing/primary", "indices/*/shards/*/*/routing/node",
          "indices/*/shards/*/*/num_committed_segments", "indices/*/shards/*/*/num_search_segments",
          "indices/*/shards/*/*/segments/*/num_docs", "indices/*/shards/*/*/segments/*/size_in_bytes",
          "indices/*/shards/*/*/segments/*/committed", "indices/*/shards/*/*/segments/*/search"}},
        {"create acknowledged",
         [](StandInClient& c) { return c.put("/new-index", R"({"settings":{}})"); },
         "index-create-acknowledged.json",
         200,
         {"acknowledged", "shards_acknowledged", "index"}},
        {"create refused: the index exists", [](StandInClient& c) { return c.put("/my-index-000001"); },
         "error-400-index-exists.json", 400, kErrorReads},
        {"close acknowledged",
         [](StandInClient& c) { return c.post("/new-index/_close"); },
         "index-close-acknowledged.json",
         200,
         {"acknowledged", "shards_acknowledged", "indices/*/closed"}},
        {"open acknowledged",
         [](StandInClient& c) { return c.post("/new-index/_open"); },
         "index-open-acknowledged.json",
         200,
         {"acknowledged", "shards_acknowledged"}},
        {"refresh",
         [](StandInClient& c) { return c.post("/my-index-000001/_refresh"); },
         "index-broadcast-shards.json",
         200,
         {"_shards/total", "_shards/successful", "_shards/failed"}},
        {"flush",
         [](StandInClient& c) { return c.post("/my-index-000001/_flush"); },
         "index-broadcast-shards.json",
         200,
         {"_shards/total", "_shards/successful", "_shards/failed"}},
        {"cache clear",
         [](StandInClient& c) { return c.post("/my-index-000001/_cache/clear"); },
         "index-broadcast-shards.json",
         200,
         {"_shards/total", "_shards/successful", "_shards/failed"}},
        {"merge started as a task",
         [](StandInClient& c) { return c.post("/my-index-000001/_forcemerge?wait_for_completion=false"); },
         "index-forcemerge-task.json",
         200,
         {"task"}},
        {"delete acknowledged",
         [](StandInClient& c) { return c.del("/new-index"); },
         "index-delete-acknowledged.json",
         200,
         {"acknowledged"}},
        {"delete refused: no such index", [](StandInClient& c) { return c.del("/new-index"); },
         "error-404-index-not-found.json", 404, kErrorReads},
        {"document created",
         [](StandInClient& c) { return c.post("/my-index-000001/_doc", R"({"message":"x"})"); },
         "document-created-generated-id.json",
         201,
         {"_index", "_id", "_version", "result", "_seq_no", "_primary_term", "_shards/total",
          "_shards/successful", "_shards/failed"}},
        {"search",
         [](StandInClient& c) {
             return c.post("/my-index-000001/_search",
                           R"({"query":{"query_string":{"query":"*"}},"size":10})");
         },
         "search-7x-total-object.json",
         200,
         {"took", "timed_out", "_shards/total", "hits/total/value", "hits/total/relation", "hits/max_score",
          "hits/hits/*/_index", "hits/hits/*/_id", "hits/hits/*/_score", "hits/hits/*/_source"}},
        {"search refused: unknown query",
         [](StandInClient& c) { return c.post("/my-index-000001/_search", R"({"query":{"qeury":{}}})"); },
         "error-400-parsing.json", 400, kErrorReads},
        {"first scroll page",
         [](StandInClient& c) { return c.post("/my-index-000001/_search?scroll=3m", R"({"size":1})"); },
         "scroll-7x-first-page.json", 200, pageReads},
        {"next scroll page",
         [](StandInClient& c) {
             const json first = c.post("/my-index-000001/_search?scroll=3m", R"({"size":1})").json();
             return c.post("/_search/scroll",
                           json{{"scroll", "3m"}, {"scroll_id", first["_scroll_id"]}}.dump());
         },
         "scroll-7x-next-page.json", 200, pageReads},
        {"shard rows",
         [](StandInClient& c) { return c.get("/_cat/shards?format=json"); },
         "cat-shards-with-unassigned.json",
         200,
         {"*/index", "*/shard", "*/prirep", "*/state", "*/docs", "*/store", "*/ip", "*/node"}},
        {"allocation explain",
         [](StandInClient& c) { return c.get("/_cluster/allocation/explain"); },
         "allocation-explain-unassigned-primary.json",
         200,
         {"index", "shard", "primary", "current_state", "unassigned_info/reason", "unassigned_info/at",
          "can_allocate", "allocate_explanation", "node_allocation_decisions/*/node_name",
          "node_allocation_decisions/*/node_decision", "node_allocation_decisions/*/deciders/*/decider",
          "node_allocation_decisions/*/deciders/*/decision",
          "node_allocation_decisions/*/deciders/*/explanation"}},
        {"task cancelled",
         [](StandInClient& c) {
             const json listing = c.get("/_tasks?actions=indices:data/write/reindex").json();
             const std::string node = listing["nodes"].begin().key();
             const std::string task = listing["nodes"][node]["tasks"].begin().key();
             return c.post("/_tasks/" + task + "/_cancel");
         },
         "task-cancelled.json", 200, cancelReads},
    };
    for (const Conformance& row : rows) {
        SCOPED_TRACE(row.name);
        const Answer answer = row.ask(client);
        const std::string fixture = replyFixture(row.fixture);
        EXPECT_EQ(answer.status, row.status) << answer.body;
        if (answer.status != row.status) {
            continue;
        }
        if (row.reads.empty()) {
            EXPECT_EQ(answer.contentType, "text/plain; charset=UTF-8");
            EXPECT_EQ(headingOf(answer.body), headingOf(fixture)) << answer.body;
            continue;
        }
        EXPECT_TRUE(answer.contentType == "application/json" ||
                    answer.contentType == "application/json; charset=UTF-8")
            << answer.contentType;
        expectSameShape(json::parse(fixture), answer.json(), row.reads);
    }
}

// The comparison itself: each kind of disagreement fails, and only those.
TEST(ShapeComparison, FlagsEachDisagreement) {
    const json server =
        json::parse(R"({"n": 1, "s": "a", "rows": [{"c": "1"}, {"c": null}], "o": {"k": {}}})");
    expectSameShape(server, json::parse(R"({"n": 2.5, "s": "b", "rows": [{"c": null}], "o": {"x": {}}})"),
                    {"n", "s", "rows/*/c", "o/*"});
    struct Fault {
        const char* standIn;
        std::vector<std::string> reads;
        const char* message;
    };
    const std::vector<Fault> faults = {
        {R"({"n": "1"})", {"n"}, "n is string"},
        {R"({"s": "a"})", {"n"}, "has no member \"n\""},
        {R"({"rows": {"x": {"d": 1}}})", {"rows/*/c"}, "/rows/x has no member \"c\""},
        {R"({"rows": [{"c": 1}]})", {"rows/*/c"}, "rows/*/c is number"},
        {R"({"rows": []})", {"rows/*/c"}, "sent nothing"},
        {R"({"rows": "x"})", {"rows/*/c"}, "/rows is string, not an array or object"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.standIn);
        EXPECT_NONFATAL_FAILURE(expectSameShape(server, json::parse(fault.standIn), fault.reads),
                                fault.message);
    }
}

// A server with security on refuses a request without credentials, or with a wrong password,
// with its challenge and an error document of the same shape.
TEST_F(ConformanceTest, RefusalsOfASecuredServerHaveTheServersShape) {
    struct Refusal {
        std::string name;
        std::string user;
        std::string password;
        std::string fixture;
    };
    const std::vector<Refusal> refusals = {
        {"no credentials", "", "", "error-401-missing-credentials.json"},
        {"a wrong password", "elastic", "wrong", "error-401-wrong-password.json"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        StandInClient caller(secured.baseUrl(), "", r.user, r.password);
        const Answer answer = caller.get("/_cluster/health");
        ASSERT_EQ(answer.status, 401) << answer.body;
        EXPECT_TRUE(answer.header("WWW-Authenticate").starts_with("Basic realm=\"security\""))
            << answer.header("WWW-Authenticate");
        expectSameShape(json::parse(replyFixture(r.fixture)), answer.json(), kErrorReads);
    }
}

}  // namespace
