// Reading shard listings, allocation explanations and disk watermarks out of replies of the
// shapes the server's versions send, and of shapes no server should send.
#include <gtest/gtest.h>

#include "backend/service/ShardShaping.h"

using namespace varnel;
using namespace varnel::service;
using nlohmann::json;

TEST(ShardShaping, WatermarkValues) {
    struct Case {
        std::string value;
        std::string kind;
        std::optional<double> usedPercent;
        std::optional<std::int64_t> freeBytes;
    };
    const std::vector<Case> cases = {
        {"85%", "percent", 85.0, std::nullopt},
        {" 92.5% ", "percent", 92.5, std::nullopt},
        {"0.85", "percent", 85.0, std::nullopt},
        {"1", "percent", 100.0, std::nullopt},
        {"0", "percent", 0.0, std::nullopt},
        {"10gb", "free", std::nullopt, 10LL << 30},
        {"500MB", "free", std::nullopt, 500LL << 20},
        {"1.5tb", "free", std::nullopt, 3LL << 39},
        {"2048b", "free", std::nullopt, 2048},
        {"100g", "free", std::nullopt, 100LL << 30},
        // What the cluster itself refuses: shown as set, never as a made-up limit.
        {"85", "invalid", std::nullopt, std::nullopt},
        {"101%", "invalid", std::nullopt, std::nullopt},
        {"-5%", "invalid", std::nullopt, std::nullopt},
        {"tengb", "invalid", std::nullopt, std::nullopt},
        {"gb", "invalid", std::nullopt, std::nullopt},
        {"", "invalid", std::nullopt, std::nullopt},
        {"99999999999pb", "invalid", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const DiskWatermark w =
            readWatermark("cluster.routing.allocation.disk.watermark.low", c.value, "persistent");
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.value, c.value);
        EXPECT_EQ(w.usedPercent, c.usedPercent);
        EXPECT_EQ(w.freeBytes, c.freeBytes);
    }
}

TEST(ShardShaping, WatermarksPreferTransientThenPersistentThenDefaults) {
    const json reply = {
        {"persistent",
         {{"cluster", {{"routing", {{"allocation", {{"disk", {{"watermark", {{"high", "0.9"}}}}}}}}}}}}},
        {"transient", {{"cluster.routing.allocation.disk.watermark.high", "50gb"}}},
        {"defaults",
         {{"cluster.routing.allocation.disk.watermark.low", "80%"},
          {"cluster.routing.allocation.disk.watermark.high", "90%"},
          {"cluster.routing.allocation.disk.watermark.flood_stage.frozen", "97%"}}}};
    const DiskWatermarks w = diskWatermarks(reply);
    EXPECT_EQ(w.low.source, "defaults");
    EXPECT_EQ(w.low.usedPercent, 80.0);
    EXPECT_EQ(w.high.source, "transient");
    EXPECT_EQ(w.high.kind, "free");
    EXPECT_EQ(w.high.freeBytes, 50LL << 30);
    // Only the frozen tier's flood stage is named: the general one is the built-in default.
    EXPECT_EQ(w.floodStage.source, "builtin");
    EXPECT_EQ(w.floodStage.value, "95%");
    EXPECT_EQ(w.floodStage.setting, "cluster.routing.allocation.disk.watermark.flood_stage");

    json nested = reply;
    nested.erase("transient");
    EXPECT_EQ(diskWatermarks(nested).high.source, "persistent");
    EXPECT_EQ(diskWatermarks(nested).high.usedPercent, 90.0);

    for (const json& odd :
         {json(nullptr), json::array(), json{{"defaults", 7}}, json{{"persistent", {{"cluster", "x"}}}}}) {
        SCOPED_TRACE(odd.dump());
        const DiskWatermarks builtin = diskWatermarks(odd);
        EXPECT_EQ(builtin.low.usedPercent, 85.0);
        EXPECT_EQ(builtin.high.usedPercent, 90.0);
        EXPECT_EQ(builtin.floodStage.usedPercent, 95.0);
    }
}

TEST(ShardShaping, ShardRowsTakeTextsNumbersAndNulls) {
    const json reply = json::array({
        {{"index", "a"},
         {"shard", "3"},
         {"prirep", "p"},
         {"state", "STARTED"},
         {"docs", "12"},
         {"store", "2048"},
         {"node", "n1"}},
        {{"index", "a"},
         {"shard", 3},
         {"prirep", "replica"},
         {"state", "UNASSIGNED"},
         {"docs", nullptr},
         {"unassigned.reason", "NODE_LEFT"},
         {"unassigned.at", "2024-06-02T10:00:00.000Z"}},
        {{"index", "b"}, {"shard", "x"}, {"prirep", "r"}, {"store", "1.5kb"}, {"docs", 7.0}},
    });
    const auto rows = shardCopies(reply);
    ASSERT_EQ(rows.err, "");
    ASSERT_EQ(rows.value.size(), 3u);
    EXPECT_EQ(rows.value[0].shard, 3);
    EXPECT_TRUE(rows.value[0].primary);
    EXPECT_EQ(rows.value[0].docs, 12);
    EXPECT_EQ(rows.value[0].storeBytes, 2048);
    EXPECT_EQ(rows.value[0].unassignedReason, std::nullopt);
    EXPECT_FALSE(rows.value[1].primary);
    EXPECT_EQ(rows.value[1].docs, std::nullopt);
    EXPECT_EQ(rows.value[1].node, std::nullopt);
    EXPECT_EQ(rows.value[1].unassignedReason, "NODE_LEFT");
    EXPECT_EQ(rows.value[2].shard, 0);
    EXPECT_EQ(rows.value[2].storeBytes, 1536);
    EXPECT_EQ(rows.value[2].docs, 7);

    for (const json& odd : {json::object(), json("text"), json::array({1})}) {
        SCOPED_TRACE(odd.dump());
        const auto refused = shardCopies(odd);
        EXPECT_NE(refused.err.find("unexpected reply"), std::string::npos);
        EXPECT_TRUE(refused.value.empty());
    }
}

TEST(ShardShaping, ExplanationNodesAndDecidersWorstFirst) {
    const json reply = {
        {"index", "idx"},
        {"shard", "1"},
        {"primary", false},
        {"current_state", "unassigned"},
        {"unassigned_info", {{"reason", "ALLOCATION_FAILED"}, {"at", "2024-06-02T10:00:00.000Z"}}},
        {"can_allocate", "no"},
        {"allocate_explanation", "cannot allocate"},
        {"node_allocation_decisions",
         json::array({
             {{"node_id", "c"}, {"node_decision", "yes"}, {"weight_ranking", 1}},
             {{"node_id", "b"},
              {"node_name", "node-b"},
              {"node_decision", "no"},
              {"weight_ranking", "3"},
              {"deciders",
               json::array({{{"decider", "throttling"}, {"decision", "THROTTLE"}, {"explanation", "busy"}},
                            {{"decider", "same_shard"}, {"decision", "NO"}, {"explanation", "copy here"}},
                            "not a decider"})}},
             {{"node_id", "a"},
              {"node_name", "node-a"},
              {"node_decision", "no"},
              {"weight_ranking", 2},
              {"store", {{"found", false}}}},
             {{"node_id", "d"}, {"node_decision", "throttled"}},
             7,
         })}};
    const auto shaped = allocationExplanation(reply);
    ASSERT_EQ(shaped.err, "");
    const AllocationExplanation& e = shaped.value;
    EXPECT_EQ(e.shard, 1);
    EXPECT_EQ(e.unassignedReason, "ALLOCATION_FAILED");
    EXPECT_EQ(e.canAllocate, "no");
    std::vector<std::string> order;
    for (const auto& node : e.nodes) {
        order.push_back(node.nodeId);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "d", "c"}));
    EXPECT_EQ(e.nodes[0].storeFound, false);
    EXPECT_EQ(e.nodes[3].nodeName, "c");  // a node without a name goes by its id
    ASSERT_EQ(e.nodes[1].deciders.size(), 3u);
    EXPECT_EQ(e.nodes[1].deciders[0].decider, "same_shard");
    EXPECT_EQ(e.nodes[1].deciders[1].decision, "THROTTLE");
    EXPECT_EQ(e.nodes[1].deciders[2].decider, "");

    EXPECT_NE(allocationExplanation(json::array()).err.find("unexpected reply"), std::string::npos);
}
