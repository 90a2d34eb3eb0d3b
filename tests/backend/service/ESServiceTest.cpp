// Every cluster operation through the bridge: its exact request, and how its reply becomes
// the reply record.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "RecordingServer.h"
#include "backend/bridge/Operations.h"
#include "backend/service/ESService.h"

using namespace varnel;
using namespace varnel::testing;
using nlohmann::json;

namespace {

constexpr const char* kNoClusterText = "请先选择一个集群";

class ESServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge::Services services;
        services.esService = service;
        registry = bridge::makeRegistry(services);
    }

    void connect(const std::string& host) { service->SetConnect("test", host, "", "", "", false, false); }

    // The operation's reply record as the user interface receives it.
    json call(const std::string& operation, json args) {
        bridge::Reply reply = registry->call("service", "ESService", operation, args);
        EXPECT_TRUE(reply.ok()) << operation << ": " << reply.error.value_or("");
        return reply.resultValue();
    }

    std::shared_ptr<ESService> service = std::make_shared<ESService>();
    std::shared_ptr<bridge::Registry> registry;
    RecordingServer server;
};

// Sample arguments of every cluster operation, in the bridge's positional form.
const std::vector<std::pair<std::string, json>>& clusterOperations() {
    static const std::vector<std::pair<std::string, json>> operations = {
        {"GetHealth", json::array()},
        {"GetStats", json::array()},
        {"GetClusterSettings", json::array()},
        {"GetNodes", json::array()},
        {"GetIndexes", {"log"}},
        {"CreateIndex", {"idx", 1, 0, ""}},
        {"GetIndexInfo", {"idx"}},
        {"GetIndexSettings", {"idx"}},
        {"GetIndexMappings", {"idx"}},
        {"GetIndexSegments", {"idx"}},
        {"GetIndexAliases", json::array({json::array({"idx"})})},
        {"DeleteIndex", {"idx"}},
        {"OpenCloseIndex", {"idx", "open"}},
        {"MergeSegments", {"idx"}},
        {"Refresh", {"idx"}},
        {"Flush", {"idx"}},
        {"CacheClear", {"idx"}},
        {"AddDocument", {"idx", "{}"}},
        {"GetDoc10", {"idx"}},
        {"Search", {"GET", "/_cluster/health", ""}},
        {"GetTasks", json::array()},
        {"CancelTasks", {"node:1"}},
    };
    return operations;
}

}  // namespace

TEST_F(ESServiceTest, RegistersEveryOperation) {
    std::set<std::string> registered;
    for (const auto& name : registry->operations()) {
        if (name.group == "service" && name.service == "ESService") {
            registered.insert(name.operation);
        }
    }
    std::set<std::string> expected = {"SetConnect", "TestClient"};
    for (const auto& [operation, args] : clusterOperations()) {
        expected.insert(operation);
    }
    for (const std::string& operation : expected) {
        EXPECT_TRUE(registered.count(operation)) << operation;
    }
}

TEST_F(ESServiceTest, EveryOperationWaitsForACluster) {
    for (int round = 0; round < 2; ++round) {
        for (const auto& [operation, args] : clusterOperations()) {
            SCOPED_TRACE(operation);
            json record = call(operation, args);
            EXPECT_EQ(record["err"], kNoClusterText);
            EXPECT_TRUE(record.contains("result") ? record["result"].is_null() : record["results"].is_null());
        }
        // A connection with an empty host is no cluster either.
        connect(server.baseUrl());
        connect("");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ESServiceTest, EachOperationSendsItsExactRequest) {
    const std::string nodeColumns =
        "ip,name,heap.percent,heap.current,heap.max,ram.percent,ram.current,ram.max,node.role,master,cpu,"
        "load_5m,"
        "disk.used_percent,disk.used,disk.total,fielddataMemory,queryCacheMemory,requestCacheMemory,"
        "segmentsMemory,segments.count";
    struct Case {
        std::string operation;
        json args;
        std::string method;
        std::string target;
        std::optional<std::string> body;  // exact bytes; nullopt: no body
        bool bodyIsJson = false;          // compare the body as JSON instead of bytes
        std::string contentType = "application/json";
    };
    const std::vector<Case> cases = {
        {"GetHealth", json::array(), "GET", "/_cluster/health", std::nullopt},
        {"GetStats", json::array(), "GET", "/_cluster/stats?format=json&pretty", std::nullopt},
        {"GetClusterSettings", json::array(), "GET", "/_cluster/settings", std::nullopt},
        {"GetNodes", json::array(), "GET", "/_cat/nodes?format=json&pretty&h=" + nodeColumns, std::nullopt},
        {"GetIndexes", {""}, "GET", "/_cat/indices?format=json&pretty&bytes=b", std::nullopt},
        {"GetIndexes", {"log"}, "GET", "/_cat/indices?format=json&pretty&bytes=b&index=*log*", std::nullopt},
        {"GetIndexes",
         {"a&b"},
         "GET",
         "/_cat/indices?format=json&pretty&bytes=b&index=*a%26b*",
         std::nullopt},
        {"CreateIndex",
         {"idx", 3, 1, ""},
         "PUT",
         "/idx",
         R"({"settings":{"number_of_replicas":1,"number_of_shards":3}})",
         true},
        {"CreateIndex",
         {"idx", 1, 0, "{\n  \"properties\": {}, \"dynamic\": 1, \"dynamic\": false\n}"},
         "PUT",
         "/idx",
         R"({"mappings":{"dynamic":false,"properties":{}},"settings":{"number_of_replicas":0,"number_of_shards":1}})",
         true},
        {"CreateIndex",
         {"idx", 1, 0, "null"},
         "PUT",
         "/idx",
         R"({"mappings":null,"settings":{"number_of_replicas":0,"number_of_shards":1}})",
         true},
        {"GetIndexInfo", {"logs-*,metrics"}, "GET", "/logs-*,metrics", std::nullopt},
        {"GetIndexSettings", {"idx/_settings"}, "GET", "/idx/_settings", std::nullopt},
        {"GetIndexMappings", {"idx/_mapping"}, "GET", "/idx/_mapping", std::nullopt},
        {"GetIndexSegments", {"idx/_segments"}, "GET", "/idx/_segments", std::nullopt},
        {"GetIndexAliases", json::array({json::array({"a", "b"})}), "GET", "/a,b/_alias", std::nullopt},
        {"GetIndexAliases", json::array({json::array()}), "GET", "//_alias", std::nullopt},
        {"DeleteIndex", {"idx"}, "DELETE", "/idx", std::nullopt},
        {"OpenCloseIndex", {"idx", "open"}, "POST", "/idx/_close", ""},
        {"OpenCloseIndex", {"idx", "close"}, "POST", "/idx/_open", ""},
        {"OpenCloseIndex", {"idx", "red"}, "POST", "/idx/", ""},
        {"MergeSegments", {"idx"}, "POST", "/idx/_forcemerge?wait_for_completion=false", ""},
        {"Refresh", {"idx"}, "POST", "/idx/_refresh", ""},
        {"Flush", {"idx"}, "POST", "/idx/_flush", ""},
        {"CacheClear", {"idx"}, "POST", "/idx/_cache/clear", ""},
        {"AddDocument", {"idx", "{ \"标题\" : 1 }"}, "POST", "/idx/_doc", "{ \"标题\" : 1 }"},
        {"GetDoc10",
         {"idx"},
         "POST",
         "/idx/_search",
         R"({"from":0,"query":{"query_string":{"query":"*"}},"size":10,"sort":[]})",
         true},
        {"Search",
         {"GET", "/idx/_search", R"({"query":{"match_all":{}}})"},
         "GET",
         "/idx/_search",
         R"({"query":{"match_all":{}}})"},
        {"Search", {"GET", "/idx/_count", " \n\t"}, "GET", "/idx/_count", std::nullopt},
        {"Search", {"HEAD", "/idx", "{}"}, "HEAD", "/idx", std::nullopt},
        {"Search", {"OPTIONS", "/", "{}"}, "OPTIONS", "/", "{}"},
        {"Search",
         {"POST", "/_bulk", "{\"delete\":{\"_index\":\"a\",\"_id\":\"1\"}}"},
         "POST",
         "/_bulk",
         "{\"delete\":{\"_index\":\"a\",\"_id\":\"1\"}}\n",
         false,
         "application/x-ndjson"},
        {"Search",
         {"GET", "/idx/_msearch/template/", "{}\n{\"id\":\"t\"}\n"},
         "GET",
         "/idx/_msearch/template/",
         "{}\n{\"id\":\"t\"}\n",
         false,
         "application/x-ndjson"},
        // Lines of several documents are NDJSON wherever they go; one document over lines is not.
        {"Search",
         {"POST", "/_reindex", "{\"a\":1}\r\n\n  [2]"},
         "POST",
         "/_reindex",
         "{\"a\":1}\r\n\n  [2]\n",
         false,
         "application/x-ndjson"},
        {"Search", {"POST", "/x", "{\n \"a\": 1\n}"}, "POST", "/x", "{\n \"a\": 1\n}"},
        {"Search", {"POST", "/x/_bulkhead", "{}\n"}, "POST", "/x/_bulkhead", "{}\n"},
        {"Search",
         {"POST", "/idx/_search?size=1", "{ \"query\" :\n {} }"},
         "POST",
         "/idx/_search?size=1",
         "{ \"query\" :\n {} }"},
        {"Search", {"POST", "/idx/_search", "not json"}, "POST", "/idx/_search", "not json"},
        {"Search",
         {"PUT", "/idx/_doc/1", json{{"b", 1}, {"a", {1, 2}}}},
         "PUT",
         "/idx/_doc/1",
         R"({"a":[1,2],"b":1})"},
        {"Search", {"POST", "/x", json::array({1, "二"})}, "POST", "/x", R"([1,"二"])"},
        {"Search", {"POST", "/x", 5}, "POST", "/x", ""},
        {"Search", {"DELETE", "/x", true}, "DELETE", "/x", std::nullopt},
        {"Search", {"DELETE", "/x", nullptr}, "DELETE", "/x", std::nullopt},
        {"Search", {"PATCH", "/x", ""}, "PATCH", "/x", ""},
        {"Search", {"GET", "/my index/_search", ""}, "GET", "/my%20index/_search", std::nullopt},
        {"GetTasks", json::array(), "GET", "/_tasks?format=json&pretty", std::nullopt},
        {"CancelTasks",
         {"oTUltX4IQMOUUVeiohTt8A:12345"},
         "POST",
         "/_tasks/oTUltX4IQMOUUVeiohTt8A:12345/_cancel",
         ""},
        {"CancelTasks", {"a/b c;d,e?f$&+=@~%"}, "POST", "/_tasks/a%2Fb%20c%3Bd,e%3Ff$&+=@~%25/_cancel", ""},
        // A value stays one path segment or one query value, whatever it holds.
        {"CreateIndex",
         {"foo/_close", 1, 0, ""},
         "PUT",
         "/foo%2F_close",
         R"({"settings":{"number_of_replicas":0,"number_of_shards":1}})",
         true},
        {"CreateIndex",
         {"<logs-{now/d}>", 1, 0, ""},
         "PUT",
         "/%3Clogs-%7Bnow%2Fd%7D%3E",
         R"({"settings":{"number_of_replicas":0,"number_of_shards":1}})",
         true},
        {"GetIndexInfo", {"a#b?c"}, "GET", "/a%23b%3Fc", std::nullopt},
        {"GetIndexAliases", json::array({json::array({"a/b", "c d"})}), "GET", "/a%2Fb,c%20d/_alias",
         std::nullopt},
        {"DeleteIndex", {"../x"}, "DELETE", "/..%2Fx", std::nullopt},
        {"OpenCloseIndex", {"a/b", "open"}, "POST", "/a%2Fb/_close", ""},
        {"MergeSegments", {"a?b"}, "POST", "/a%3Fb/_forcemerge?wait_for_completion=false", ""},
        {"Refresh", {"a b"}, "POST", "/a%20b/_refresh", ""},
        {"Flush", {"a%b"}, "POST", "/a%25b/_flush", ""},
        {"CacheClear", {"a/_open"}, "POST", "/a%2F_open/_cache/clear", ""},
        {"AddDocument", {"a/b", "{}"}, "POST", "/a%2Fb/_doc", "{}"},
        {"GetDoc10",
         {"t/_doc"},
         "POST",
         "/t%2F_doc/_search",
         R"({"from":0,"query":{"query_string":{"query":"*"}},"size":10,"sort":[]})",
         true},
        {"GetIndexes",
         {"a&b=c#d+e f"},
         "GET",
         "/_cat/indices?format=json&pretty&bytes=b&index=*a%26b%3Dc%23d%2Be%20f*",
         std::nullopt},
    };
    connect(server.baseUrl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation + " " + c.args.dump());
        server.clear();
        call(c.operation, c.args);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const RecordedRequest& sent = requests[0];
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.target, c.target);
        EXPECT_EQ(sent.header("Content-Type"), c.contentType);
        EXPECT_EQ(sent.header("Accept"), "application/json");
        if (!c.body) {
            EXPECT_EQ(sent.body, "");
            EXPECT_FALSE(sent.hasHeader("Content-Length") && sent.header("Content-Length") != "0");
        } else if (sent.method == "GET" || sent.method == "OPTIONS") {
            // This peer keeps no body of these methods; the stand-in's tests see the bytes.
            EXPECT_EQ(sent.header("Content-Length"), std::to_string(c.body->size()));
        } else if (c.bodyIsJson) {
            EXPECT_EQ(json::parse(sent.body), json::parse(*c.body)) << sent.body;
            EXPECT_EQ(sent.body.find_first_of(" \n"), std::string::npos) << "compact JSON";
        } else {
            EXPECT_EQ(sent.body, *c.body);
        }
    }
}

TEST_F(ESServiceTest, GetIndexesLogsItsUrl) {
    connect(server.baseUrl());
    ::testing::internal::CaptureStderr();
    service->GetIndexes("log");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(" " + server.baseUrl() + "/_cat/indices?format=json&pretty&bytes=b&index=*log*\n"),
              std::string::npos)
        << log;
}

TEST_F(ESServiceTest, RepliesAreJudgedByStatusThenMediaType) {
    struct Case {
        const char* name;
        std::string operation;
        json args;
        CannedReply reply;
        json result;              // expected result (or results)
        std::string err;          // expected err, exactly
        std::string errContains;  // or a part of it
    };
    const json health = {{"status", "red"}, {"cluster_name", "c"}, {"active_shards", 10}, {"ratio", 1.0}};
    const std::vector<Case> cases = {
        {"JSON object", "GetHealth", json::array(), {200, health.dump(), "application/json"}, health, "", ""},
        {"vendor JSON type",
         "GetHealth",
         json::array(),
         {200, health.dump(), "application/vnd.elasticsearch+json;compatible-with=8"},
         health,
         "",
         ""},
        {"plain text",
         "Search",
         {"GET", "/_cat/health", ""},
         {200, "1700000000 12:00:00 c green\n", "text/plain"},
         "1700000000 12:00:00 c green\n",
         "",
         ""},
        {"plain text where JSON is needed",
         "GetHealth",
         json::array(),
         {200, "1700000000 12:00:00 c green\n", "text/plain"},
         nullptr,
         "reply is not JSON (Content-Type: text/plain): 1700000000 12:00:00 c green\n",
         ""},
        {"a list for the console",
         "Search",
         {"GET", "/_cat/indices?format=json", ""},
         {200, "[{}]", "application/json"},
         json::parse("[{}]"),
         "",
         ""},
        {"object for a list",
         "GetNodes",
         json::array(),
         {200, R"({"error":"x"})", "application/json"},
         nullptr,
         "",
         "cannot decode object into list"},
        {"empty JSON body",
         "GetHealth",
         json::array(),
         {200, "", "application/json"},
         nullptr,
         "",
         "unexpected end of input"},
        {"decoding comes first",
         "GetHealth",
         json::array(),
         {202, "{broken", "application/json"},
         nullptr,
         "",
         "parse error"},
        {"201 for the console",
         "Search",
         {"PUT", "/i/_doc/1", "{}"},
         {201, R"({"result":"created"})", "application/json"},
         {{"result", "created"}},
         "",
         ""},
        {"404 verbatim",
         "DeleteIndex",
         {"missing"},
         {404, "{\"error\":{\"type\":\"index_not_found_exception\"},\"status\":404}\n", "application/json"},
         nullptr,
         "{\"error\":{\"type\":\"index_not_found_exception\"},\"status\":404}\n",
         ""},
        {"empty failure body",
         "GetHealth",
         json::array(),
         {503, "", ""},
         nullptr,
         "503 Service Unavailable",
         ""},
        {"HEAD answers with its status",
         "Search",
         {"HEAD", "/idx", ""},
         {200, "", "application/json"},
         200,
         "",
         ""},
        {"204", "Search", {"DELETE", "/x", ""}, {204, "", ""}, "", "", ""},
        {"AddDocument 201",
         "AddDocument",
         {"idx", "{}"},
         {201, R"({"_id":"abc","_index":"idx","result":"created"})", "application/json"},
         {{"_id", "abc"}, {"_index", "idx"}, {"result", "created"}},
         "",
         ""},
        {"AddDocument 200",
         "AddDocument",
         {"idx", "{}"},
         {200, R"({"_id":"abc"})", "application/json"},
         nullptr,
         R"({"_id":"abc"})",
         ""},
        {"CreateIndex is not decoded",
         "CreateIndex",
         {"idx", 1, 0, ""},
         {200, R"({"acknowledged":true})", "application/json"},
         nullptr,
         "",
         ""},
        {"node rows",
         "GetNodes",
         json::array(),
         {200, R"([{"name":"n1","master":"*","cpu":null},{"name":"n0","master":"-","cpu":"3"}])",
          "application/json"},
         json::parse(R"([{"name":"n1","master":"*","cpu":null},{"name":"n0","master":"-","cpu":"3"}])"),
         "",
         ""},
    };
    connect(server.baseUrl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply(c.reply);
        json record = call(c.operation, c.args);
        json result = record.contains("results") ? record["results"] : record["result"];
        EXPECT_EQ(result, c.result);
        if (c.errContains.empty()) {
            EXPECT_EQ(record["err"], c.err);
        } else {
            EXPECT_NE(record["err"].get<std::string>().find(c.errContains), std::string::npos)
                << record["err"];
        }
    }
    // Integers stay integers, and members come sorted at every level.
    server.reply({200, R"({"z":{"b":2,"a":1},"count":10,"ratio":1.0})", "application/json"});
    EXPECT_EQ(call("GetHealth", json::array())["result"].dump(),
              R"({"count":10,"ratio":1.0,"z":{"a":1,"b":2}})");
}

TEST_F(ESServiceTest, CreateIndexRejectsAMappingThatIsNoObjectWithoutSending) {
    connect(server.baseUrl());
    struct Case {
        const char* mapping;
        const char* errContains;
    };
    const Case cases[] = {
        {"[1,2]", "cannot decode array into object"},  {"{\"properties\": ", "parse error"},
        {"42", "cannot decode number into object"},    {"\"text\"", "cannot decode string into object"},
        {"true", "cannot decode boolean into object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        json record = call("CreateIndex", {"idx", 1, 0, c.mapping});
        EXPECT_NE(record["err"].get<std::string>().find(c.errContains), std::string::npos) << record["err"];
        EXPECT_TRUE(record["result"].is_null());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ESServiceTest, AliasRepliesBecomeASummary) {
    struct Case {
        const char* name;
        const char* reply;
        json result;
        const char* errContains;  // nullptr: no err
    };
    const Case cases[] = {
        {"two indexes",
         R"({"a":{"aliases":{"y":{},"x":{"filter":{}}}},"b":{"aliases":{}},"c":{}})",
         {{"a", "x,y"}},
         nullptr},
        {"none", R"({})", json::object(), nullptr},
        {"null aliases", R"({"a":{"aliases":null}})", json::object(), nullptr},
        {"index document not an object", R"({"a":[1]})", nullptr,
         "the alias document of index \"a\" is array"},
        {"aliases not an object", R"({"a":{"aliases":"x"}})", nullptr,
         "the aliases of index \"a\" are string"},
    };
    connect(server.baseUrl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply({200, c.reply, "application/json"});
        json record = call("GetIndexAliases", json::array({json::array({"a", "b"})}));
        EXPECT_EQ(record["result"], c.result);
        if (c.errContains) {
            EXPECT_NE(record["err"].get<std::string>().find(c.errContains), std::string::npos)
                << record["err"];
        } else {
            EXPECT_EQ(record["err"], "");
        }
    }
}

TEST_F(ESServiceTest, TaskListingsBecomeRowsOfNineMembers) {
    const char* listing = R"({
      "nodes": {
        "n1": {"name": "node-1", "ip": "10.0.0.1", "roles": ["master"], "tasks": {
          "n1:1": {"node": "n1", "id": 1, "type": "transport", "action": "cluster:monitor/tasks/lists",
                   "start_time_in_millis": 1700000000000, "running_time_in_nanos": 250000, "cancellable": false,
                   "headers": {}},
          "n1:2": {"type": "direct", "action": "indices:data/read/search", "cancellable": true,
                   "parent_task_id": "n1:1", "description": "x"}}},
        "n2": {"name": "node-2", "ip": "10.0.0.2", "tasks": {
          "n2:7": {"type": "transport", "action": "a"},
          "n2:8": {"type": "transport", "action": "b"}}},
        "n3": {"name": "node-3"},
        "n4": {"name": "node-4", "tasks": []}
      },
      "node_failures": []
    })";
    connect(server.baseUrl());
    server.reply({200, listing, "application/json"});
    json record = call("GetTasks", json::array());
    ASSERT_EQ(record["err"], "");
    ASSERT_EQ(record["results"].size(), 4u);
    std::map<std::string, json> byId;
    for (const json& row : record["results"]) {
        EXPECT_EQ(row.size(), 9u) << row;
        byId[row["task_id"]] = row;
    }
    EXPECT_EQ(byId["n1:1"], json::parse(R"({"task_id":"n1:1","node_name":"node-1","node_ip":"10.0.0.1",
        "type":"transport","action":"cluster:monitor/tasks/lists","start_time_in_millis":1700000000000,
        "running_time_in_nanos":250000,"cancellable":false,"parent_task_id":null})"));
    EXPECT_EQ(byId["n1:2"]["parent_task_id"], "n1:1");
    EXPECT_EQ(byId["n1:2"]["start_time_in_millis"], nullptr);
    EXPECT_EQ(byId["n2:8"]["node_name"], "node-2");
    EXPECT_EQ(byId["n2:8"]["node_ip"], "10.0.0.2");

    struct Shape {
        const char* reply;
        const char* errContains;  // nullptr: no err and no rows
    };
    const Shape shapes[] = {
        {R"({"nodes":{}})", nullptr},
        {R"({"nodes":[]})", "\"nodes\" of the task listing is array"},
        {R"({"tasks":[]})", "no \"nodes\" member"},
        {R"({"nodes":{"n1":"x"}})", "node \"n1\" of the task listing is string"},
        {R"({"nodes":{"n1":{"tasks":{"n1:1":5}}}})", "task \"n1:1\" of the task listing is number"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.reply);
        server.reply({200, shape.reply, "application/json"});
        json reply = call("GetTasks", json::array());
        if (shape.errContains) {
            EXPECT_NE(reply["err"].get<std::string>().find(shape.errContains), std::string::npos)
                << reply["err"];
            EXPECT_TRUE(reply["results"].is_null());
        } else {
            EXPECT_EQ(reply["err"], "");
            EXPECT_EQ(reply["results"], json::array());
        }
    }
}
