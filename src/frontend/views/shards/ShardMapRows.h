#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace varnel::frontend {

// The rows of the shard map: one per node of GetNodes (name, node.role, disk.used_percent,
// disk.total as the cluster wrote them) with the shard copies of GetShards it holds, in the
// order of the node listing; copies on a node the listing lacks get a row of that node; the
// unassigned copies, if any, a last row with "unassigned": true. Only copies whose index name
// contains `indexFilter` (ignoring case) count. Each row: name, role, unassigned,
// disk.used_percent, disk.total, shardCount, primaries, replicas, copies ("users[0] 主 · logs[1] 副", by
// index and shard).
nlohmann::json shardMapRows(const nlohmann::json& nodes, const nlohmann::json& shards,
                            const QString& indexFilter);

}  // namespace varnel::frontend
