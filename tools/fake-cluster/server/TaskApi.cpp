#include <algorithm>
#include <chrono>

#include "Routes.h"
#include "TextLists.h"

namespace fakecluster {

namespace {

Json taskJson(const TaskEntry& task, bool detailed, bool cancelled) {
    Json doc = Json::object();
    doc["node"] = task.nodeId;
    doc["id"] = task.number;
    doc["type"] = task.spec.type;
    doc["action"] = task.spec.action;
    if (detailed && !task.spec.description.empty()) {
        doc["description"] = task.spec.description;
    }
    doc["start_time_in_millis"] = task.spec.startTimeMillis;
    const std::int64_t running = task.spec.runningTimeNanos.value_or(
        std::max<std::int64_t>(0, nowMillis() - task.spec.startTimeMillis) * 1000000);
    doc["running_time_in_nanos"] = running;
    doc["cancellable"] = task.spec.cancellable;
    if (task.spec.cancellable) {
        doc["cancelled"] = cancelled;
    }
    if (!task.spec.parentTaskId.empty()) {
        doc["parent_task_id"] = task.spec.parentTaskId;
    }
    doc["headers"] = Json::object();
    return doc;
}

Json nodeJson(const NodeSpec& node) {
    Json doc = Json::object();
    doc["name"] = node.name;
    doc["transport_address"] = node.ip + ":9300";
    doc["host"] = node.ip;
    doc["ip"] = node.ip + ":9300";
    doc["roles"] = NodeTable::roleNames(node.roles);
    doc["attributes"] = {{"ml.machine_memory", std::to_string(node.ramMaxBytes)},
                         {"xpack.installed", "true"},
                         {"ml.max_jvm_size", std::to_string(node.heapMaxBytes)}};
    return doc;
}

// The listing grouped by node, the way the cluster answers both a listing and a cancellation.
Json byNodes(const ClusterState& state, const std::vector<TaskEntry>& tasks, bool detailed, bool cancelled) {
    Json nodes = Json::object();
    for (const auto& task : tasks) {
        if (!nodes.contains(task.nodeId)) {
            const auto node = state.nodes.find(task.nodeId);
            nodes[task.nodeId] = node ? nodeJson(*node) : Json::object();
            nodes[task.nodeId]["tasks"] = Json::object();
        }
        nodes[task.nodeId]["tasks"][task.taskId()] = taskJson(task, detailed, cancelled);
    }
    return nodes;
}

std::vector<TaskEntry> filtered(const ClusterState& state, const Call& call) {
    const auto actions = splitCommaList(call.paramOr("actions", ""));
    const auto nodeFilter = splitCommaList(call.paramOr("nodes", ""));
    const auto parent = call.param("parent_task_id");
    std::vector<TaskEntry> out;
    for (const auto& task : state.tasks.list()) {
        if (!actions.empty() && std::none_of(actions.begin(), actions.end(), [&](const std::string& pattern) {
                return globMatch(pattern, task.spec.action);
            })) {
            continue;
        }
        if (!nodeFilter.empty()) {
            const auto node = state.nodes.find(task.nodeId);
            const bool wanted = std::any_of(nodeFilter.begin(), nodeFilter.end(), [&](const std::string& n) {
                return n == "_all" || n == task.nodeId || (node && globMatch(n, node->name));
            });
            if (!wanted) {
                continue;
            }
        }
        if (parent && task.spec.parentTaskId != *parent) {
            continue;
        }
        out.push_back(task);
    }
    return out;
}

struct TaskRef {
    std::string nodeId;
    std::int64_t number = 0;
};

Outcome<TaskRef> parseTaskId(const std::string& text) {
    const auto colon = text.find(':');
    auto malformed = [&] { return Failure{400, illegalArgument("malformed task id " + text)}; };
    if (colon == std::string::npos || colon == 0 || text.find(':', colon + 1) != std::string::npos) {
        return malformed();
    }
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return malformed();
    }
    return TaskRef{text.substr(0, colon), std::stoll(digits)};
}

Reply listTasks(ClusterState& state, const Call& call) {
    const bool detailed = call.flag("detailed");
    const auto tasks = filtered(state, call);
    const std::string groupBy = call.paramOr("group_by", "nodes");
    Json doc = Json::object();
    if (groupBy == "nodes") {
        doc["nodes"] = byNodes(state, tasks, detailed, false);
    } else if (groupBy == "none") {
        Json list = Json::array();
        for (const auto& task : tasks) {
            list.push_back(taskJson(task, detailed, false));
        }
        doc["tasks"] = std::move(list);
    } else if (groupBy == "parents") {
        // Children sit under their parent when it is listed, otherwise at the top.
        Json top = Json::object();
        std::function<Json(const TaskEntry&)> withChildren = [&](const TaskEntry& task) {
            Json entry = taskJson(task, detailed, false);
            Json children = Json::array();
            for (const auto& child : tasks) {
                if (child.spec.parentTaskId == task.taskId()) {
                    children.push_back(withChildren(child));
                }
            }
            if (!children.empty()) {
                entry["children"] = std::move(children);
            }
            return entry;
        };
        for (const auto& task : tasks) {
            const bool parentListed = std::any_of(tasks.begin(), tasks.end(), [&](const TaskEntry& other) {
                return other.taskId() == task.spec.parentTaskId;
            });
            if (!parentListed) {
                top[task.taskId()] = withChildren(task);
            }
        }
        doc["tasks"] = std::move(top);
    } else {
        return errorReply(400, illegalArgument("unknown group_by value [" + groupBy + "]"));
    }
    return jsonReply(200, doc);
}

Reply getTask(ClusterState& state, const Call& call) {
    const std::string id = call.paramOr("task_id", "");
    auto ref = parseTaskId(id);
    if (auto* failure = std::get_if<Failure>(&ref)) {
        return failureReply(*failure);
    }
    const auto& [nodeId, number] = std::get<TaskRef>(ref);
    const auto task = state.tasks.find(nodeId, number);
    if (!task) {
        return errorReply(404, EsError{"resource_not_found_exception",
                                       "task [" + id + "] isn't running and hasn't stored its results"});
    }
    Json doc = Json::object();
    doc["completed"] = false;
    doc["task"] = taskJson(*task, true, false);
    return jsonReply(200, doc);
}

Reply cancelTask(ClusterState& state, const Call& call) {
    const auto id = call.param("task_id");
    std::vector<TaskEntry> cancelled;
    if (id) {
        auto ref = parseTaskId(*id);
        if (auto* failure = std::get_if<Failure>(&ref)) {
            return failureReply(*failure);
        }
        const auto& [nodeId, number] = std::get<TaskRef>(ref);
        const auto task = state.tasks.find(nodeId, number);
        if (!task) {
            return errorReply(404,
                              EsError{"resource_not_found_exception", "task [" + *id + "] is not found"});
        }
        if (!task->spec.cancellable) {
            return errorReply(400, illegalArgument("task [" + *id + "] doesn't support cancellation"));
        }
        cancelled = state.tasks.removeWithChildren(nodeId, number);
    } else {
        for (const auto& task : filtered(state, call)) {
            if (task.spec.cancellable) {
                for (auto& removed : state.tasks.removeWithChildren(task.nodeId, task.number)) {
                    cancelled.push_back(std::move(removed));
                }
            }
        }
    }
    Json doc = Json::object();
    doc["nodes"] = byNodes(state, cancelled, false, true);
    return jsonReply(200, doc);
}

}  // namespace

void addTaskRoutes(Router& router, ClusterState& state) {
    auto handle = [&state](Reply (*handler)(ClusterState&, const Call&)) {
        return [&state, handler](const Call& call) { return handler(state, call); };
    };
    router.add("GET", "_tasks", handle(listTasks));
    router.add("GET", "_tasks/{task_id}", handle(getTask));
    router.add("POST", "_tasks/_cancel", handle(cancelTask));
    router.add("POST", "_tasks/{task_id}/_cancel", handle(cancelTask));
}

}  // namespace fakecluster
