#include "backend/service/ReplyShaping.h"

#include "backend/common/JsonText.h"

namespace varnel::service {
namespace {

std::string quoted(const std::string& key) {
    return jsonText(nlohmann::json(key));
}

Shaped unexpected(std::string what) {
    return {nullptr, "unexpected reply: " + std::move(what)};
}

nlohmann::json memberOrNull(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nlohmann::json(nullptr) : *it;
}

}  // namespace

Shaped aliasSummary(const nlohmann::json& reply) {
    if (!reply.is_object()) {
        return unexpected(std::string("the alias listing is ") + reply.type_name() + ", not an object");
    }
    nlohmann::json summary = nlohmann::json::object();
    for (const auto& [index, document] : reply.items()) {
        if (!document.is_object()) {
            return unexpected("the alias document of index " + quoted(index) + " is " + document.type_name() +
                              ", not an object");
        }
        auto aliases = document.find("aliases");
        if (aliases == document.end() || aliases->is_null()) {
            continue;
        }
        if (!aliases->is_object()) {
            return unexpected("the aliases of index " + quoted(index) + " are " + aliases->type_name() +
                              ", not an object");
        }
        std::string names;
        for (const auto& [alias, definition] : aliases->items()) {
            if (!names.empty()) {
                names += ",";
            }
            names += alias;
        }
        if (!names.empty()) {
            summary[index] = names;
        }
    }
    return {std::move(summary), {}};
}

Shaped taskRows(const nlohmann::json& reply) {
    if (!reply.is_object()) {
        return unexpected(std::string("the task listing is ") + reply.type_name() + ", not an object");
    }
    auto nodes = reply.find("nodes");
    if (nodes == reply.end() || !nodes->is_object()) {
        return unexpected(nodes == reply.end() ? std::string("the task listing has no \"nodes\" member")
                                               : std::string("\"nodes\" of the task listing is ") +
                                                     nodes->type_name() + ", not an object");
    }
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& [nodeId, node] : nodes->items()) {
        if (!node.is_object()) {
            return unexpected("node " + quoted(nodeId) + " of the task listing is " + node.type_name() +
                              ", not an object");
        }
        auto tasks = node.find("tasks");
        if (tasks == node.end() || !tasks->is_object()) {
            continue;
        }
        for (const auto& [taskId, task] : tasks->items()) {
            if (!task.is_object()) {
                return unexpected("task " + quoted(taskId) + " of the task listing is " + task.type_name() +
                                  ", not an object");
            }
            rows.push_back(
                nlohmann::json{{"task_id", taskId},
                               {"node_name", memberOrNull(node, "name")},
                               {"node_ip", memberOrNull(node, "ip")},
                               {"type", memberOrNull(task, "type")},
                               {"action", memberOrNull(task, "action")},
                               {"start_time_in_millis", memberOrNull(task, "start_time_in_millis")},
                               {"running_time_in_nanos", memberOrNull(task, "running_time_in_nanos")},
                               {"cancellable", memberOrNull(task, "cancellable")},
                               {"parent_task_id", memberOrNull(task, "parent_task_id")}});
        }
    }
    return {std::move(rows), {}};
}

Shaped serverInfo(const nlohmann::json& reply) {
    if (!reply.is_object()) {
        return unexpected(std::string("the server's root document is ") + reply.type_name() +
                          ", not an object");
    }
    const auto version = reply.find("version");
    if (version == reply.end() || !version->is_object()) {
        return unexpected("the server's root document has no version object");
    }
    const auto text = [](const nlohmann::json& object, const char* key) {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string distribution = text(*version, "distribution");
    if (distribution.empty()) {
        distribution = "elasticsearch";
    }
    const std::string number = text(*version, "number");
    const std::string flavor = text(*version, "build_flavor");
    int major = 0;
    for (char c : number) {
        if (c < '0' || c > '9' || major > 1000) {
            break;
        }
        major = major * 10 + (c - '0');
    }
    std::string label = distribution == "opensearch"      ? "OpenSearch"
                        : distribution == "elasticsearch" ? "Elasticsearch"
                                                          : distribution;
    if (flavor == "serverless") {
        label += " Serverless";  // its version number is a placeholder
    } else if (!number.empty()) {
        label += " " + number;
    }
    return {{{"distribution", distribution},
             {"flavor", flavor},
             {"version", number},
             {"major", major},
             {"name", text(reply, "name")},
             {"clusterName", text(reply, "cluster_name")},
             {"label", label}},
            {}};
}

void readClusterManagerAsMaster(nlohmann::json& rows) {
    if (!rows.is_array()) {
        return;
    }
    for (auto& row : rows) {
        if (!row.is_object()) {
            continue;
        }
        const auto manager = row.find("cluster_manager");
        if (manager == row.end()) {
            continue;
        }
        nlohmann::json value = *manager;
        row.erase(manager);
        if (const auto master = row.find("master"); master == row.end() || master->is_null()) {
            row["master"] = std::move(value);
        }
    }
}

}  // namespace varnel::service
