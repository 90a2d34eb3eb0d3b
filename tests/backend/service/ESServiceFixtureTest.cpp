// Real Elasticsearch replies (tests/fixtures/elasticsearch) served over loopback HTTP with the
// content types of the server's versions: what each operation makes of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RecordingServer.h"
#include "ReplyFixtures.h"
#include "backend/bridge/Operations.h"
#include "backend/service/ESService.h"

using namespace varnel;
using namespace varnel::testing;
using nlohmann::json;
using varnel::test::replyFixture;

namespace {

// The JSON media types of 8.x, 7.x and a client asking for compatibility with 8.
const std::vector<std::string> kJsonTypes = {"application/json", "application/json; charset=UTF-8",
                                             "application/vnd.elasticsearch+json;compatible-with=8"};
const std::vector<std::string> kTextType = {"text/plain; charset=UTF-8"};

// The challenges an 8.x server with security on sends with every 401.
const std::vector<std::pair<std::string, std::string>> kChallenges = {
    {"WWW-Authenticate", "Basic realm=\"security\" charset=\"UTF-8\""},
    {"WWW-Authenticate", "Bearer realm=\"security\""},
    {"WWW-Authenticate", "ApiKey"}};

struct FixtureCase {
    std::string name;
    std::string operation;
    json args;
    std::string fixture;
    int status = 200;
    std::vector<std::string> contentTypes = kJsonTypes;
    // Members of the reply record ({"result"|"results", "err"}) by JSON pointer.
    std::vector<std::pair<std::string, json>> expected = {};
    // For a failure: a text err must contain. Empty: err is empty.
    std::string errContains = {};
    std::vector<std::pair<std::string, std::string>> headers = {};
};

class ESServiceFixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge::Services services;
        services.esService = service;
        registry = bridge::makeRegistry(services);
    }

    json call(const std::string& operation, const json& args) {
        bridge::Reply reply = registry->call("service", "ESService", operation, args);
        EXPECT_TRUE(reply.ok()) << operation << ": " << reply.error.value_or("");
        return reply.resultValue();
    }

    void check(const FixtureCase& c) {
        const std::string body = replyFixture(c.fixture);
        for (const std::string& contentType : c.contentTypes) {
            SCOPED_TRACE(c.name + " as " + contentType);
            server.reply({c.status, body, contentType, c.headers});
            const json record = call(c.operation, c.args);
            for (const auto& [pointer, value] : c.expected) {
                const json::json_pointer at(pointer);
                ASSERT_TRUE(record.contains(at)) << pointer << " in " << record.dump().substr(0, 300);
                EXPECT_EQ(record[at], value) << pointer;
            }
            const std::string err = record.value("err", std::string());
            if (c.errContains.empty()) {
                EXPECT_EQ(err, "");
            } else {
                EXPECT_NE(err.find(c.errContains), std::string::npos) << err;
                if (c.status != 200) {
                    // A refusal is the server's own document, so its reason reaches the user.
                    EXPECT_EQ(err, body);
                }
                EXPECT_TRUE(record.contains("result") ? record["result"].is_null()
                                                      : record["results"].is_null());
            }
        }
    }

    // Declared first, so it stops last: the client's kept-alive connections are closed by then,
    // and stopping does not wait for them to time out.
    RecordingServer server;
    std::shared_ptr<ESService> service = std::make_shared<ESService>();
    std::shared_ptr<bridge::Registry> registry;
};

TEST_F(ESServiceFixtureTest, ClusterAndNodeReplies) {
    const std::vector<FixtureCase> cases = {
        {"health yellow",
         "GetHealth",
         json::array(),
         "cluster-health-yellow.json",
         200,
         kJsonTypes,
         {{"/result/status", "yellow"},
          {"/result/timed_out", false},
          {"/result/unassigned_shards", 1},
          {"/result/active_shards_percent_as_number", 50.0}}},
        {"health green",
         "GetHealth",
         json::array(),
         "cluster-health-green.json",
         200,
         kJsonTypes,
         {{"/result/status", "green"},
          {"/result/active_shards", 10},
          {"/result/active_shards_percent_as_number", 100}}},
        {"health of 1.x, fewer members",
         "GetHealth",
         json::array(),
         "cluster-health-1x.json",
         200,
         kJsonTypes,
         {{"/result/status", "green"}, {"/result/number_of_nodes", 2}}},
        // A wait for a status that is not reached answers 408 with the health document.
        {"health red, timed out",
         "GetHealth",
         json::array(),
         "cluster-health-red-timed-out.json",
         408,
         kJsonTypes,
         {},
         "\"timed_out\" : true"},
        {"cluster stats",
         "GetStats",
         json::array(),
         "cluster-stats.json",
         200,
         kJsonTypes,
         {{"/result/status", "green"},
          {"/result/indices/count", 1},
          {"/result/indices/docs/count", 10},
          {"/result/nodes/count/total", 1},
          {"/result/nodes/jvm/mem/heap_max_in_bytes", 1073741824},
          {"/result/indices/segments/max_unsafe_auto_id_timestamp",
           std::numeric_limits<std::int64_t>::min()}}},
        {"cluster settings",
         "GetClusterSettings",
         json::array(),
         "cluster-settings.json",
         200,
         kJsonTypes,
         {{"/result/persistent/indices/recovery/max_bytes_per_sec", "50mb"},
          {"/result/transient", json::object()}}},
        {"node rows with Varnel's columns",
         "GetNodes",
         json::array(),
         "cat-nodes-varnel-columns.json",
         200,
         kJsonTypes,
         {{"/results/0/name", "H5dfFeA"},
          {"/results/0/master", "*"},
          {"/results/0/heap.percent", "65"},
          {"/results/0/disk.used_percent", "47.45"},
          {"/results/0/fielddataMemory", "0b"},
          {"/results/0/segments.count", "12"},
          {"/results/1/master", "-"},
          {"/results/1/load_5m", nullptr},
          {"/results/1/disk.used_percent", nullptr}}},
        {"node rows with the default columns",
         "GetNodes",
         json::array(),
         "cat-nodes-default-columns.json",
         200,
         kJsonTypes,
         {{"/results/0/ip", "127.0.0.1"}, {"/results/0/cpu", "42"}, {"/results/0/load_15m", nullptr}}},
        // A server or proxy that ignores format=json sends the table as text: a failure that
        // names what came, so the view keeps its rows.
        {"node table as text",
         "GetNodes",
         json::array(),
         "cat-nodes.txt",
         200,
         kTextType,
         {},
         "reply is not JSON (Content-Type: text/plain; charset=UTF-8): ip        heap.percent"},

    };
    service->SetConnect("test", server.baseUrl(), "", "", "", false, false);
    for (const FixtureCase& c : cases) {
        check(c);
    }
}

TEST_F(ESServiceFixtureTest, IndexReplies) {
    const std::vector<FixtureCase> cases = {
        {"index rows in bytes",
         "GetIndexes",
         {""},
         "cat-indices-bytes.json",
         200,
         kJsonTypes,
         {{"/results/0/index", "my-index-000001"},
          {"/results/0/health", "yellow"},
          {"/results/0/status", "open"},
          {"/results/0/pri", "1"},
          {"/results/0/docs.count", "1200"},
          {"/results/0/store.size", "90214"},
          {"/results/2/status", "close"},
          {"/results/2/docs.count", nullptr}}},
        {"index rows in human sizes",
         "GetIndexes",
         {"my-index"},
         "cat-indices-human-sizes.json",
         200,
         kJsonTypes,
         {{"/results/1/index", "my-index-000002"}, {"/results/1/store.size", "260b"}}},
        {"index table as text",
         "GetIndexes",
         {""},
         "cat-indices.txt",
         200,
         kTextType,
         {},
         "reply is not JSON (Content-Type: text/plain; charset=UTF-8): health status index"},
        {"index info",
         "GetIndexInfo",
         {"my-index-000001"},
         "index-info.json",
         200,
         kJsonTypes,
         {{"/result/my-index-000001/settings/index/number_of_shards", "3"},
          {"/result/my-index-000001/mappings/properties/field1/type", "text"}}},
        {"index settings",
         "GetIndexSettings",
         {"my-index-000001/_settings"},
         "index-settings.json",
         200,
         kJsonTypes,
         {{"/result/my-index-000001/settings/index/number_of_replicas", "1"}}},
        {"index mappings",
         "GetIndexMappings",
         {"my-index-000001/_mapping"},
         "index-mappings.json",
         200,
         kJsonTypes,
         {{"/result/my-index-000001/mappings/properties/employee-id/index", false}}},
        {"index segments",
         "GetIndexSegments",
         {"kibana_sample_data_ecommerce/_segments"},
         "index-segments.json",
         200,
         kJsonTypes,
         {{"/result/_shards/total", 2},
          {"/result/indices/kibana_sample_data_ecommerce/shards/0/1/segments/_4/num_docs", 2072}}},
        {"aliases summarised",
         "GetIndexAliases",
         json::array({json::array({"logs_20302801", "logs_20302802"})}),
         "aliases.json",
         200,
         kJsonTypes,
         {{"/result", {{"logs_20302801", "2030,current_day"}}}}},
        // The reply is not decoded: success is the status alone.
        {"create acknowledged",
         "CreateIndex",
         {"my-index-000001", 1, 1, ""},
         "index-create-acknowledged.json",
         200,
         kJsonTypes,
         {{"/result", nullptr}}},
        {"create refused: the index exists",
         "CreateIndex",
         {"my-index-000001", 1, 1, ""},
         "error-400-index-exists.json",
         400,
         kJsonTypes,
         {},
         "resource_already_exists_exception"},
        {"delete acknowledged",
         "DeleteIndex",
         {"my-index-000001"},
         "index-delete-acknowledged.json",
         200,
         kJsonTypes,
         {{"/result/acknowledged", true}}},
        {"delete refused: no such index",
         "DeleteIndex",
         {"my-index-000001"},
         "error-404-index-not-found.json",
         404,
         kJsonTypes,
         {},
         "no such index [my-index-000001]"},
        {"open acknowledged",
         "OpenCloseIndex",
         {"my-index-000001", "close"},
         "index-open-acknowledged.json",
         200,
         kJsonTypes,
         {{"/result/acknowledged", true}, {"/result/shards_acknowledged", true}}},
        {"refresh",
         "Refresh",
         {"my-index-000001"},
         "index-broadcast-shards.json",
         200,
         kJsonTypes,
         {{"/result/_shards/successful", 1}}},
        {"flush",
         "Flush",
         {"my-index-000001"},
         "index-broadcast-shards.json",
         200,
         kJsonTypes,
         {{"/result/_shards/total", 2}}},
        {"cache clear",
         "CacheClear",
         {"my-index-000001"},
         "index-broadcast-shards.json",
         200,
         kJsonTypes,
         {{"/result/_shards/failed", 0}}},
        {"merge started as a task",
         "MergeSegments",
         {"my-index-000001"},
         "index-forcemerge-task.json",
         200,
         kJsonTypes,
         {{"/result/task", "oTUltX4IQMOUUVeiohTt8A:12345"}}},
        {"close acknowledged",
         "OpenCloseIndex",
         {"my-index-000001", "open"},
         "index-close-acknowledged.json",
         200,
         kJsonTypes,
         {{"/result/indices/my-index-000001/closed", true}}},
    };
    service->SetConnect("test", server.baseUrl(), "", "", "", false, false);
    for (const FixtureCase& c : cases) {
        check(c);
    }
}

TEST_F(ESServiceFixtureTest, ShardAllocationAndWatermarkReplies) {
    const std::vector<FixtureCase> cases = {
        {"shard listing with an unassigned replica",
         "GetShards",
         json::array(),
         "cat-shards-with-unassigned.json",
         200,
         kJsonTypes,
         {{"/results/0/shard", 0},
          {"/results/0/primary", true},
          {"/results/0/docs", 3014},
          {"/results/0/storeBytes", 32610714},  // 31.1mb, when the server ignores bytes=b
          {"/results/0/node", "H5dfFeA"},
          {"/results/1/primary", false},
          {"/results/1/state", "UNASSIGNED"},
          {"/results/1/docs", nullptr},
          {"/results/1/node", nullptr},
          {"/results/1/unassignedReason", nullptr}}},
        {"shard listing of started shards",
         "GetShards",
         json::array(),
         "cat-shards-started.json",
         200,
         kJsonTypes,
         {{"/results/0/index", "my-index-000001"}, {"/results/0/state", "STARTED"}}},
        {"shard listing as text",
         "GetShards",
         json::array(),
         "cat-nodes.txt",
         200,
         kTextType,
         {},
         "not JSON"},
        {"allocation explanation of an unassigned primary",
         "ExplainAllocation",
         json::array({"my-index-000001", 0, true}),
         "allocation-explain-unassigned-primary.json",
         200,
         kJsonTypes,
         {{"/result/currentState", "unassigned"},
          {"/result/canAllocate", "no"},
          {"/result/unassignedReason", "INDEX_CREATED"},
          {"/result/lastAllocationStatus", "no"},
          {"/result/nodes/0/nodeName", "node-0"},
          {"/result/nodes/0/nodeDecision", "no"},
          {"/result/nodes/0/weightRanking", 1},
          {"/result/nodes/0/deciders/0/decider", "filter"},
          {"/result/nodes/0/deciders/0/decision", "NO"}}},
        {"allocation explanation refused",
         "ExplainAllocation",
         json::array({"missing", 0, true}),
         "error-404-index-not-found.json",
         404,
         kJsonTypes,
         {},
         "index_not_found_exception"},
        {"watermarks of settings without defaults",
         "GetDiskWatermarks",
         json::array(),
         "cluster-settings.json",
         200,
         kJsonTypes,
         {{"/result/low/value", "85%"},
          {"/result/low/source", "builtin"},
          {"/result/high/usedPercent", 90.0},
          {"/result/floodStage/usedPercent", 95.0}}},
    };
    service->SetConnect("test", server.baseUrl(), "", "", "", false, false);
    for (const FixtureCase& c : cases) {
        check(c);
    }
    EXPECT_EQ(server.lastRequest().target, "/_cluster/settings?include_defaults=true&flat_settings=true");
}

TEST_F(ESServiceFixtureTest, DocumentSearchAndTaskReplies) {
    const std::vector<FixtureCase> cases = {
        {"document created with a generated id",
         "AddDocument",
         {"my-index-000001", "{}"},
         "document-created-generated-id.json",
         201,
         kJsonTypes,
         {{"/result/_id", "W0tpsmIBdwcYyG50zbta"}, {"/result/result", "created"}}},
        {"7.x search: the total is an object",
         "GetDoc10",
         {"my-index-000001"},
         "search-7x-total-object.json",
         200,
         kJsonTypes,
         {{"/result/hits/total/value", 20},
          {"/result/hits/total/relation", "eq"},
          {"/result/hits/hits/0/_source/user/id", "kimchy"}}},
        {"6.x search: the total is a number",
         "GetDoc10",
         {"twitter"},
         "search-6x-total-number.json",
         200,
         {"application/json; charset=UTF-8"},
         {{"/result/hits/total", 1}, {"/result/hits/hits/0/_type", "_doc"}}},
        {"search refused: unknown query",
         "GetDoc10",
         {"my-index-000001"},
         "error-400-parsing.json",
         400,
         kJsonTypes,
         {},
         "unknown query [qeury]"},
        {"tasks by node",
         "GetTasks",
         json::array(),
         "tasks.json",
         200,
         kJsonTypes,
         {{"/results/0/task_id", "oTUltX4IQMOUUVeiohTt8A:123"},
          {"/results/0/node_name", "H5dfFeA"},
          {"/results/0/node_ip", "127.0.0.1:9300"},
          {"/results/0/parent_task_id", nullptr},
          {"/results/1/task_id", "oTUltX4IQMOUUVeiohTt8A:124"},
          {"/results/1/type", "direct"},
          {"/results/1/parent_task_id", "oTUltX4IQMOUUVeiohTt8A:123"},
          {"/results/1/running_time_in_nanos", 47402}}},
        {"detailed tasks",
         "GetTasks",
         json::array(),
         "tasks-detailed.json",
         200,
         kJsonTypes,
         {{"/results/0/action", "indices:data/read/search"},
          {"/results/0/cancellable", true},
          {"/results/0/start_time_in_millis", 1483478610008}}},
        // Varnel asks for the grouping by node; a listing grouped otherwise is named, not shown empty.
        {"tasks grouped by parents",
         "GetTasks",
         json::array(),
         "tasks-grouped-by-parents.json",
         200,
         kJsonTypes,
         {{"/results", nullptr}},
         "unexpected reply: the task listing has no \"nodes\" member"},
        {"task cancelled",
         "CancelTasks",
         {"oTUltX4IQMOUUVeiohTt8A:12345"},
         "task-cancelled.json",
         200,
         kJsonTypes,
         {{"/result/nodes/oTUltX4IQMOUUVeiohTt8A/tasks/oTUltX4IQMOUUVeiohTt8A:12345/cancelled", true}}},
    };
    service->SetConnect("test", server.baseUrl(), "", "", "", false, false);
    for (const FixtureCase& c : cases) {
        check(c);
    }
}

// Refusals of a server with security on, or under load: the record carries the server's
// document, and a 401 ends the request without a second try.
TEST_F(ESServiceFixtureTest, RefusalsCarryTheServersReason) {
    const std::vector<FixtureCase> cases = {
        {"401 without credentials",
         "GetHealth",
         json::array(),
         "error-401-missing-credentials.json",
         401,
         kJsonTypes,
         {},
         "missing authentication credentials for REST request [/_cluster/health]",
         kChallenges},
        {"401 with a wrong password",
         "GetNodes",
         json::array(),
         "error-401-wrong-password.json",
         401,
         kJsonTypes,
         {},
         "unable to authenticate user [elastic]",
         kChallenges},
        {"403 for a role without the privilege",
         "GetHealth",
         json::array(),
         "error-403-unauthorized-action.json",
         403,
         kJsonTypes,
         {},
         "is unauthorized for user [viewer_user]"},
        {"404 for a missing index",
         "GetIndexInfo",
         {"my-index-000001"},
         "error-404-index-not-found.json",
         404,
         kJsonTypes,
         {},
         "index_not_found_exception"},
        {"429 from the circuit breaker",
         "GetTasks",
         json::array(),
         "error-429-circuit-breaking.json",
         429,
         kJsonTypes,
         {},
         "[parent] Data too large"},
        {"503 without a master",
         "GetStats",
         json::array(),
         "error-503-master-not-discovered.json",
         503,
         kJsonTypes,
         {},
         "master_not_discovered_exception"},
    };
    for (const bool withCredentials : {false, true}) {
        SCOPED_TRACE(withCredentials ? "with credentials" : "without credentials");
        service->SetConnect("test", server.baseUrl(), withCredentials ? "elastic" : "",
                            withCredentials ? "changeme" : "", "", false, false);
        for (const FixtureCase& c : cases) {
            server.clear();
            check(c);
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), c.contentTypes.size()) << c.name;
            for (const RecordedRequest& sent : requests) {
                EXPECT_EQ(sent.hasHeader("Authorization"), withCredentials) << c.name;
            }
        }
    }
    // The connection test names the same refusals.
    for (const char* fixture : {"error-401-missing-credentials.json", "error-401-wrong-password.json"}) {
        SCOPED_TRACE(fixture);
        const std::string body = replyFixture(fixture);
        server.reply({401, body, "application/json; charset=UTF-8", kChallenges});
        EXPECT_EQ(service->TestClient(server.baseUrl(), "elastic", "wrong", "", false, false), body);
    }
}

}  // namespace

namespace {

// The console's request against one kind of reply.
struct ConsoleCase {
    std::string name;
    std::string method;
    std::string body;
    int status;
    std::string contentType;
    json result;         // as shown: a JSON value, or a text reply as a JSON string
    bool fails = false;  // err is then the reply's body, or its status text when it has none
};

}  // namespace

TEST_F(ESServiceFixtureTest, ConsoleShowsEveryReplyAsSent) {
    const std::string created = replyFixture("document-created-given-id.json");
    const std::string list = replyFixture("cat-indices-bytes.json");
    const std::string table = replyFixture("cat-nodes.txt");
    const std::string notFound = replyFixture("error-404-index-not-found.json");
    const std::string ndjson = "{\"a\":1}\n{\"b\":2}\n";
    const std::vector<ConsoleCase> cases = {
        {"201 created", "PUT", created, 201, "application/json", json::parse(created)},
        {"a list", "GET", list, 200, "application/json; charset=UTF-8", json::parse(list)},
        {"a number", "GET", "42", 200, "application/json", 42},
        {"a string", "GET", "\"green\"", 200, "application/json", "green"},
        {"a _cat table", "GET", table, 200, "text/plain; charset=UTF-8", table},
        {"an NDJSON reply", "POST", ndjson, 200, "application/x-ndjson", ndjson},
        {"JSON that does not parse", "GET", table, 200, "application/json", table},
        {"an empty reply", "DELETE", "", 200, "application/json", ""},
        {"404", "GET", notFound, 404, "application/json", nullptr, true},
        {"400 as text", "POST", table, 400, "text/plain", nullptr, true},
        {"HEAD found", "HEAD", "", 200, "application/json", 200},
        {"HEAD missing", "HEAD", "", 404, "application/json", 404},
        {"HEAD refused", "HEAD", "", 401, "application/json", nullptr, true},
    };
    service->SetConnect("test", server.baseUrl(), "", "", "", false, false);
    for (const ConsoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply({c.status, c.body, c.contentType});
        const json record = call("Search", {c.method, "/x", ""});
        EXPECT_EQ(record.value("status", 0), c.status);
        EXPECT_EQ(record["result"], c.result);
        EXPECT_EQ(record["err"], c.fails ? (c.body.empty() ? "401 Unauthorized" : c.body) : "");
    }
    // An operation that needs JSON reports what came instead, with its first 200 characters.
    const std::string page = "<html><body>" + std::string(300, 'x') + "</body></html>";
    server.reply({200, page, "text/html"});
    const json health = call("GetHealth", json::array());
    EXPECT_EQ(health["err"], "reply is not JSON (Content-Type: text/html): " + page.substr(0, 200) + "…");
    EXPECT_TRUE(health["result"].is_null());
}
