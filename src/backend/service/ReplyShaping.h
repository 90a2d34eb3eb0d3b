#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace varnel::service {

struct Shaped {
    nlohmann::json value;  // null when err is set
    std::string err;
};

// {index: "alias1,alias2"} for every index of an alias reply that has at least one alias.
// A reply of another shape than the cluster's gives an err naming what was unexpected.
Shaped aliasSummary(const nlohmann::json& reply);

// One row of exactly task_id, node_name, node_ip, type, action, start_time_in_millis,
// running_time_in_nanos, cancellable and parent_task_id per task of a task listing; what a
// node or task lacks is null. A reply of another shape gives an err.
Shaped taskRows(const nlohmann::json& reply);

// What the root endpoint tells of the server: {distribution: "elasticsearch" | "opensearch",
// flavor (build_flavor, "" when absent), version, major (0 when unreadable), name,
// clusterName, label ("Elasticsearch 8.15.0", "OpenSearch 2.11.0", "Elasticsearch Serverless")}.
// A reply without a version object gives an err.
Shaped serverInfo(const nlohmann::json& reply);

// The node rows with OpenSearch's cluster_manager column read into master where master is
// missing or null; the cluster_manager member itself is left out.
void readClusterManagerAsMaster(nlohmann::json& rows);

}  // namespace varnel::service
