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

}  // namespace varnel::service
