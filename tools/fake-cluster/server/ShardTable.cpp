#include "ShardTable.h"

namespace fakecluster {

std::vector<NodeSpec> dataNodes(const ClusterState& state) {
    std::vector<NodeSpec> out;
    for (const auto& node : state.nodes.list()) {
        if (NodeTable::holdsData(node)) {
            out.push_back(node);
        }
    }
    return out;
}

namespace {

// A made-up id of the node that left the cluster with the lost copies.
constexpr const char* kDepartedNode = "Xq3v9mLzSWa2tYk0bE7pRw";

UnassignedInfo unassignedInfo(const IndexSummary& index, bool primaryLost, bool primary, int copies,
                              const std::vector<NodeSpec>& nodes) {
    UnassignedInfo info;
    info.atMillis = index.creationDate + 90000;
    if (primaryLost && index.docs == 0) {
        info.reason = "INDEX_CREATED";
        info.atMillis = index.creationDate;
        info.lastAllocationStatus = "no";
    } else if (primaryLost) {
        info.reason = "NODE_LEFT";
        info.details = std::string("node_left [") + kDepartedNode + "]";
        // Only the primary waits for a copy of its data; its replicas wait for the primary.
        info.lastAllocationStatus = primary ? "no_valid_shard_copy" : "no_attempt";
    } else if (copies > static_cast<int>(nodes.size())) {
        // More copies than data nodes: the replica count was raised past what the nodes can hold.
        info.reason = "REPLICA_ADDED";
        info.lastAllocationStatus = "no_attempt";
    } else {
        info.reason = "ALLOCATION_FAILED";
        info.failedAttempts = 5;
        info.details = "failed shard on node [" +
                       (nodes.empty() ? std::string(kDepartedNode) : nodes.back().id) +
                       "]: failed recovery, failure RecoveryFailedException[[" + index.name +
                       "][0]: Recovery failed]; nested: CircuitBreakingException[[parent] Data too large]";
        info.lastAllocationStatus = "no";
    }
    return info;
}

}  // namespace

std::vector<ShardCopy> shardCopies(const ClusterState& state, const std::vector<IndexSummary>& indexes) {
    const auto nodes = dataNodes(state);
    std::vector<ShardCopy> out;
    for (const auto& index : indexes) {
        const auto health = indexHealth(index, static_cast<int>(nodes.size()));
        int activeLeft = health.activeShards;
        const bool primaryLost = health.activePrimaries < index.shards;
        const int copies = index.replicas + 1;
        for (int shard = 0; shard < index.shards; ++shard) {
            for (int copy = 0; copy < copies; ++copy) {
                // The first shard is the one whose copies were lost when the index is red.
                const bool lost = primaryLost && shard == 0;
                ShardCopy entry;
                entry.index = index.name;
                entry.shard = shard;
                entry.primary = copy == 0;
                entry.open = index.open;
                entry.assigned = !lost && copy < health.copiesPerShard && activeLeft > 0;
                activeLeft -= entry.assigned ? 1 : 0;
                if (entry.assigned && !nodes.empty()) {
                    entry.node = nodes[static_cast<std::size_t>(shard + copy) % nodes.size()];
                    entry.docs =
                        static_cast<std::int64_t>(index.docs) / index.shards +
                        (shard < static_cast<int>(index.docs % static_cast<std::size_t>(index.shards)) ? 1
                                                                                                       : 0);
                    entry.storeBytes = primaryStoreBytes(index) / index.shards;
                } else if (!entry.assigned) {
                    entry.unassigned = unassignedInfo(index, lost, entry.primary, copies, nodes);
                }
                out.push_back(std::move(entry));
            }
        }
    }
    return out;
}

}  // namespace fakecluster
