// _cat/shards and _cluster/allocation/explain against the demo's red and yellow indexes, over real HTTP.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FakeCluster.h"
#include "ReplyFixtures.h"
#include "StandInClient.h"

using fakecluster::FakeCluster;
using fakecluster::IndexSpec;
using nlohmann::json;

namespace {

class ShardApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        cluster.seedDemo();
        cluster.start();
    }

    FakeCluster cluster;
    StandInClient client{cluster};
};

TEST_F(ShardApiTest, ShardListingAgreesWithHealth) {
    const auto listed = client.get(
        "/_cat/shards?format=json&h=index,shard,prirep,state,docs,store,node,unassigned.reason,"
        "unassigned.at");
    ASSERT_EQ(listed.status, 200) << listed.body;
    struct Counts {
        int active = 0;
        int unassigned = 0;
    };
    std::map<std::string, Counts> byIndex;
    std::map<std::string, std::string> reasons;  // "index/shard/prirep" of every unassigned copy
    for (const auto& row : listed.json()) {
        ASSERT_EQ(row.size(), 9u) << row.dump();
        auto& counts = byIndex[row["index"].get<std::string>()];
        if (row["state"] == "STARTED") {
            ++counts.active;
            EXPECT_TRUE(row["node"].is_string()) << row.dump();
            EXPECT_TRUE(row["unassigned.reason"].is_null()) << row.dump();
        } else {
            ASSERT_EQ(row["state"], "UNASSIGNED");
            ++counts.unassigned;
            EXPECT_TRUE(row["node"].is_null() && row["docs"].is_null()) << row.dump();
            EXPECT_EQ(row["unassigned.at"].get<std::string>().back(), 'Z') << row.dump();
            reasons[row["index"].get<std::string>() + "/" + row["shard"].get<std::string>() + "/" +
                    row["prirep"].get<std::string>()] = row["unassigned.reason"].get<std::string>();
        }
    }
    const auto health = client.get("/_cluster/health?level=indices").json();
    int active = 0;
    int unassigned = 0;
    for (const auto& [name, index] : health["indices"].items()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(byIndex[name].active, index["active_shards"].get<int>());
        EXPECT_EQ(byIndex[name].unassigned, index["unassigned_shards"].get<int>());
        active += byIndex[name].active;
        unassigned += byIndex[name].unassigned;
    }
    EXPECT_EQ(active, health["active_shards"].get<int>());
    EXPECT_EQ(unassigned, health["unassigned_shards"].get<int>());
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{{"inventory-legacy/0/p", "NODE_LEFT"},
                                                           {"inventory-legacy/0/r", "NODE_LEFT"},
                                                           {"metrics-system/0/r", "ALLOCATION_FAILED"},
                                                           {"users/0/r", "REPLICA_ADDED"}}));

    const auto text = client.get("/_cat/shards/users?v&h=index,shard,prirep,state,unassigned.reason");
    ASSERT_EQ(text.status, 200);
    EXPECT_EQ(text.contentType, "text/plain; charset=UTF-8");
    EXPECT_EQ(text.body.rfind("index shard prirep state", 0), 0u) << text.body;
    EXPECT_NE(text.body.find("users     0 r      UNASSIGNED REPLICA_ADDED"), std::string::npos) << text.body;
}

TEST_F(ShardApiTest, ExplainSaysWhyACopyIsWhereItIs) {
    struct Case {
        const char* body;
        const char* state;        // current_state
        const char* canAllocate;  // empty: assigned
        const char* decider;      // one decider every node names; empty: none
    };
    const Case cases[] = {
        {"", "unassigned", "no_valid_shard_copy", ""},
        {R"({"index":"inventory-legacy","shard":0,"primary":false})", "unassigned", "no",
         "replica_after_primary_active"},
        {R"({"index":"users","shard":0,"primary":false})", "unassigned", "no", "same_shard"},
        {R"({"index":"metrics-system","shard":0,"primary":false})", "unassigned", "no", "max_retry"},
        {R"({"index":"products","shard":2,"primary":true})", "started", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = client.send("GET", "/_cluster/allocation/explain", c.body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        const auto doc = answer.json();
        EXPECT_EQ(doc["current_state"], c.state);
        if (std::string(c.canAllocate).empty()) {
            EXPECT_EQ(doc["can_remain_on_current_node"], "yes");
            EXPECT_TRUE(doc["current_node"]["name"].is_string());
            continue;
        }
        EXPECT_EQ(doc["can_allocate"], c.canAllocate);
        EXPECT_FALSE(doc["allocate_explanation"].get<std::string>().empty());
        EXPECT_TRUE(doc["unassigned_info"]["at"].is_string());
        ASSERT_EQ(doc["node_allocation_decisions"].size(), 3u) << doc.dump();
        for (const auto& node : doc["node_allocation_decisions"]) {
            EXPECT_EQ(node["node_decision"], "no");
            if (std::string(c.decider).empty()) {
                EXPECT_EQ(node["store"]["found"], false);
                continue;
            }
            bool named = false;
            for (const auto& decider : node["deciders"]) {
                EXPECT_EQ(decider["decision"], "NO");
                named = named || decider["decider"] == c.decider;
            }
            EXPECT_TRUE(named) << node.dump();
        }
    }
    // The fullest node is past the low disk watermark, whatever the shard.
    const auto users =
        client.post("/_cluster/allocation/explain", R"({"index":"users","shard":0,"primary":false})");
    EXPECT_NE(users.body.find("\"decider\":\"disk_threshold\""), std::string::npos) << users.body;
}

TEST_F(ShardApiTest, ExplainRefusesWhatItCannotExplain) {
    struct Case {
        const char* body;
        int status;
        const char* type;
    };
    const Case cases[] = {
        {R"({"index":"nope","shard":0,"primary":true})", 404, "index_not_found_exception"},
        {R"({"index":"users","shard":5,"primary":true})", 400, "illegal_argument_exception"},
        {R"({"index":"users"})", 400, "action_request_validation_exception"},
        {R"({"index":"users","shard":0,"primary":true,"colour":"red"})", 400, "x_content_parse_exception"},
        {R"({"index":)", 400, "json_parse_exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto answer = client.post("/_cluster/allocation/explain", c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.errorType(), c.type) << answer.body;
    }

    FakeCluster healthy;
    healthy.createIndex("solo", IndexSpec{1, 0});
    healthy.start();
    StandInClient toHealthy(healthy);
    const auto none = toHealthy.get("/_cluster/allocation/explain");
    EXPECT_EQ(none.status, 400) << none.body;
    EXPECT_EQ(none.errorType(), "illegal_argument_exception");
    EXPECT_NE(none.body.find("no unassigned shards"), std::string::npos) << none.body;
}

// Every member of the real reply is in ours, with a value of the same JSON type (null matching anything
// in a row the real reply left empty).
void expectMembersOf(const json& real, const json& ours, const std::string& where) {
    ASSERT_TRUE(ours.is_object()) << where << ": " << ours.dump();
    for (const auto& [key, value] : real.items()) {
        ASSERT_TRUE(ours.contains(key)) << where << " lacks " << key << ": " << ours.dump();
        if (!value.is_null()) {
            EXPECT_EQ(ours[key].type_name(), std::string(value.type_name())) << where << "/" << key;
        }
    }
}

TEST_F(ShardApiTest, RepliesHaveTheMembersOfRealOnes) {
    const auto realRows = json::parse(varnel::test::replyFixture("cat-shards-with-unassigned.json"));
    const auto ours = client.get("/_cat/shards/users?format=json").json();
    ASSERT_EQ(ours.size(), 4u);
    expectMembersOf(realRows[0], ours[0], "started row");
    expectMembersOf(realRows[1], ours[3], "unassigned row");
    EXPECT_EQ(ours[0].size(), realRows[0].size()) << ours[0].dump();

    const auto real = json::parse(varnel::test::replyFixture("allocation-explain-unassigned-primary.json"));
    const auto explained =
        client.post("/_cluster/allocation/explain", R"({"index":"metrics-system","shard":0,"primary":false})")
            .json();
    expectMembersOf(real, explained, "explanation");
    expectMembersOf(real["unassigned_info"], explained["unassigned_info"], "unassigned_info");
    expectMembersOf(real["node_allocation_decisions"][0], explained["node_allocation_decisions"][0],
                    "node decision");
    expectMembersOf(real["node_allocation_decisions"][0]["deciders"][0],
                    explained["node_allocation_decisions"][0]["deciders"][0], "decider");
}

}  // namespace
