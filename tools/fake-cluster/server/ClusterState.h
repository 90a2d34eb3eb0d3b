#pragma once

#include <map>
#include <mutex>
#include <string>

#include "IndexStore.h"
#include "Json.h"
#include "NodeTable.h"
#include "ScrollRegistry.h"
#include "TaskTable.h"

namespace fakecluster {

// Persistent and transient cluster settings, kept flat ("cluster.routing.allocation.enable").
class ClusterSettings {
public:
    std::map<std::string, Json> persistent() const;
    std::map<std::string, Json> transient() const;
    // A null value removes the setting.
    void update(const std::map<std::string, Json>& persistent, const std::map<std::string, Json>& transient);
    std::string value(const std::string& key, const std::string& fallback) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Json> persistent_;
    std::map<std::string, Json> transient_;
};

struct ClusterState {
    std::string clusterName;
    std::string clusterUuid = randomBase64Id(16);
    bool securityEnabled = false;
    IndexStore indexes;
    NodeTable nodes;
    TaskTable tasks;
    ScrollRegistry scrolls;
    ClusterSettings settings;
};

// Shard allocation of one index on the current data nodes, and the health it gives.
struct IndexHealth {
    std::string status = "green";
    int primaries = 0;
    int totalShards = 0;
    int activePrimaries = 0;
    int activeShards = 0;
    int unassigned = 0;
    int copiesPerShard = 1;  // assigned copies of a healthy shard
};
IndexHealth indexHealth(const IndexSummary& index, int dataNodes);
int healthRank(const std::string& status);

// Bytes on disk of one copy of the index, as the listings report them.
std::int64_t primaryStoreBytes(const IndexSummary& index);

Json unflatten(const std::map<std::string, Json>& flat);

}  // namespace fakecluster
