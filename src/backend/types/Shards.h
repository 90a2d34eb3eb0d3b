#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// One shard copy of the shard listing. JSON keys: index, shard, primary, state, docs,
// storeBytes, node, unassignedReason, unassignedAt; what the cluster left out is null.
struct ShardCopy {
    std::string index;
    std::int64_t shard = 0;
    bool primary = false;
    std::string state;  // STARTED, UNASSIGNED, INITIALIZING, RELOCATING
    std::optional<std::int64_t> docs;
    std::optional<std::int64_t> storeBytes;
    std::optional<std::string> node;
    std::optional<std::string> unassignedReason;  // INDEX_CREATED, NODE_LEFT, ...
    std::optional<std::string> unassignedAt;      // as the cluster prints it, UTC
};

// Reply of GetShards. JSON keys: results (null on failure), err.
struct ShardsResp {
    std::optional<std::vector<ShardCopy>> results;
    std::string err;
};

// What one allocation decider said. JSON keys: decider, decision, explanation.
struct AllocationDecider {
    std::string decider;
    std::string decision;  // NO, THROTTLE, YES
    std::string explanation;
};

// One node's answer to "may this copy go here". JSON keys: nodeId, nodeName,
// transportAddress, nodeDecision, weightRanking, storeFound, deciders.
struct NodeAllocationDecision {
    std::string nodeId;
    std::string nodeName;
    std::string transportAddress;
    std::string nodeDecision;  // no, throttled, awaiting_info, worse_balance, yes
    std::optional<std::int64_t> weightRanking;
    std::optional<bool> storeFound;           // false: the node holds no copy of the shard's data
    std::vector<AllocationDecider> deciders;  // worst first
};

// The allocation explanation of one shard copy. JSON keys: index, shard, primary,
// currentState, currentNode, unassignedReason, unassignedAt, lastAllocationStatus,
// canAllocate, allocateExplanation, canRemainOnCurrentNode, rebalanceExplanation, nodes.
// Nodes come worst decision first, then by the cluster's weight ranking.
struct AllocationExplanation {
    std::string index;
    std::int64_t shard = 0;
    bool primary = false;
    std::string currentState;
    std::optional<std::string> currentNode;
    std::optional<std::string> unassignedReason;
    std::optional<std::string> unassignedAt;
    std::optional<std::string> lastAllocationStatus;
    std::optional<std::string> canAllocate;
    std::optional<std::string> allocateExplanation;
    std::optional<std::string> canRemainOnCurrentNode;
    std::optional<std::string> rebalanceExplanation;
    std::vector<NodeAllocationDecision> nodes;
};

// Reply of ExplainAllocation. JSON keys: result (null on failure), err.
struct ExplanationResp {
    std::optional<AllocationExplanation> result;
    std::string err;
};

// One disk watermark as the cluster applies it. A percentage or ratio is a limit on the disk
// used; an absolute size ("10gb") is a limit on the free space left. JSON keys: setting,
// value, source, kind ("percent", "free" or "invalid"), usedPercent, freeBytes.
struct DiskWatermark {
    std::string setting;  // cluster.routing.allocation.disk.watermark.low
    std::string value;    // as set: "85%", "0.85", "10gb"
    std::string source;   // transient, persistent, defaults, or builtin when the reply has none
    std::string kind;
    std::optional<double> usedPercent;      // kind percent
    std::optional<std::int64_t> freeBytes;  // kind free
};

// JSON keys: low, high, floodStage.
struct DiskWatermarks {
    DiskWatermark low;
    DiskWatermark high;
    DiskWatermark floodStage;
};

// Reply of GetDiskWatermarks. JSON keys: result (null on failure), err.
struct WatermarksResp {
    std::optional<DiskWatermarks> result;
    std::string err;
};

void to_json(nlohmann::json& j, const ShardCopy& s);
void to_json(nlohmann::json& j, const ShardsResp& r);
void to_json(nlohmann::json& j, const AllocationDecider& d);
void to_json(nlohmann::json& j, const NodeAllocationDecision& d);
void to_json(nlohmann::json& j, const AllocationExplanation& e);
void to_json(nlohmann::json& j, const ExplanationResp& r);
void to_json(nlohmann::json& j, const DiskWatermark& w);
void to_json(nlohmann::json& j, const DiskWatermarks& w);
void to_json(nlohmann::json& j, const WatermarksResp& r);

}  // namespace varnel
