#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ClusterState.h"
#include "Router.h"

namespace fakecluster {

// Why an unassigned copy is unassigned, in the cluster's terms (UnassignedInfo).
struct UnassignedInfo {
    std::string reason;  // INDEX_CREATED, NODE_LEFT, ALLOCATION_FAILED, REPLICA_ADDED
    std::int64_t atMillis = 0;
    std::string details;
    int failedAttempts = 0;
    std::string lastAllocationStatus;  // "no", "no_valid_shard_copy", "no_attempt"
};

// One copy of one shard: where it lives, or why it lives nowhere.
struct ShardCopy {
    std::string index;
    int shard = 0;
    bool primary = true;
    bool assigned = true;
    bool open = true;
    std::optional<NodeSpec> node;  // set when assigned and a data node exists
    std::int64_t docs = 0;
    std::int64_t storeBytes = 0;
    std::optional<UnassignedInfo> unassigned;
};

// Every copy of the given indexes, in index, shard and primary-first order. The counts agree with
// indexHealth, so the health reply and the shard listing tell the same story.
std::vector<ShardCopy> shardCopies(const ClusterState& state, const std::vector<IndexSummary>& indexes);

// The data nodes, in the order shards are spread over them.
std::vector<NodeSpec> dataNodes(const ClusterState& state);

// _cat/shards and _cluster/allocation/explain over this table; registered after the other listings, so
// its _cat/shards is the one that answers.
void addShardRoutes(Router& router, ClusterState& state);

}  // namespace fakecluster
