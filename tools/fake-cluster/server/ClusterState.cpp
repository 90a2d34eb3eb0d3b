#include "ClusterState.h"

#include <algorithm>

namespace fakecluster {

std::map<std::string, Json> ClusterSettings::persistent() const {
    std::lock_guard lock(mutex_);
    return persistent_;
}

std::map<std::string, Json> ClusterSettings::transient() const {
    std::lock_guard lock(mutex_);
    return transient_;
}

void ClusterSettings::update(const std::map<std::string, Json>& persistent,
                             const std::map<std::string, Json>& transient) {
    std::lock_guard lock(mutex_);
    for (auto [source, target] : {std::pair{&persistent, &persistent_}, std::pair{&transient, &transient_}}) {
        for (const auto& [key, value] : *source) {
            if (value.is_null()) {
                target->erase(key);
            } else {
                (*target)[key] = value;
            }
        }
    }
}

std::string ClusterSettings::value(const std::string& key, const std::string& fallback) const {
    std::lock_guard lock(mutex_);
    if (auto it = transient_.find(key); it != transient_.end()) {
        return scalarText(it->second);
    }
    if (auto it = persistent_.find(key); it != persistent_.end()) {
        return scalarText(it->second);
    }
    return fallback;
}

int healthRank(const std::string& status) {
    if (status == "red") {
        return 2;
    }
    return status == "yellow" ? 1 : 0;
}

IndexHealth indexHealth(const IndexSummary& index, int dataNodes) {
    IndexHealth health;
    const int copies = index.replicas + 1;
    health.primaries = index.shards;
    health.totalShards = index.shards * copies;
    health.copiesPerShard = std::clamp(dataNodes, 1, copies);
    health.activePrimaries = index.shards;
    health.activeShards = index.shards * health.copiesPerShard;
    health.status = health.copiesPerShard < copies ? "yellow" : "green";
    if (index.forcedHealth) {
        health.status = *index.forcedHealth;
        if (health.status == "green") {
            health.copiesPerShard = copies;
            health.activeShards = health.totalShards;
        } else if (health.status == "red") {
            // One primary and its replicas have nowhere to go.
            health.activePrimaries = std::max(0, index.shards - 1);
            health.activeShards = health.activePrimaries * health.copiesPerShard;
        } else if (health.activeShards == health.totalShards && index.replicas > 0) {
            health.activeShards -= 1;
        }
    }
    health.unassigned = health.totalShards - health.activeShards;
    return health;
}

std::int64_t primaryStoreBytes(const IndexSummary& index) {
    // An empty shard takes about 225 bytes; stored documents add their source and some bookkeeping.
    return 225LL * index.shards + index.sourceBytes +
           48LL * static_cast<std::int64_t>(index.docs + index.deleted);
}

Json unflatten(const std::map<std::string, Json>& flat) {
    Json out = Json::object();
    for (const auto& [key, value] : flat) {
        Json* level = &out;
        std::size_t start = 0;
        while (true) {
            const auto dot = key.find('.', start);
            const std::string part =
                key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (dot == std::string::npos) {
                (*level)[part] = value;
                break;
            }
            Json& next = (*level)[part];
            if (!next.is_object()) {
                next = Json::object();
            }
            level = &next;
            start = dot + 1;
        }
    }
    return out;
}

}  // namespace fakecluster
