#include "frontend/views/shards/ShardMapRows.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace varnel::frontend {

namespace {

std::string rowText(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Holding {
    std::vector<std::tuple<std::string, std::int64_t, bool>> copies;  // index, shard, primary
};

nlohmann::json rowOf(nlohmann::json row, Holding holding) {
    std::sort(holding.copies.begin(), holding.copies.end());
    QStringList texts;
    int primaries = 0;
    for (const auto& [index, shard, primary] : holding.copies) {
        primaries += primary ? 1 : 0;
        texts << QStringLiteral("%1[%2] %3")
                     .arg(QString::fromStdString(index))
                     .arg(shard)
                     .arg(primary ? QStringLiteral("主") : QStringLiteral("副"));
    }
    const int count = static_cast<int>(holding.copies.size());
    row["shardCount"] = count;
    row["primaries"] = primaries;
    row["replicas"] = count - primaries;
    row["copies"] = texts.join(QStringLiteral(" · ")).toStdString();
    return row;
}

}  // namespace

nlohmann::json shardMapRows(const nlohmann::json& nodes, const nlohmann::json& shards,
                            const QString& indexFilter) {
    std::map<std::string, Holding> byNode;
    Holding unassigned;
    std::vector<std::string> strangers;  // nodes of copies that the node listing lacks, first seen first
    if (shards.is_array()) {
        for (const auto& copy : shards) {
            if (!copy.is_object()) {
                continue;
            }
            const std::string index = rowText(copy, "index");
            if (!indexFilter.isEmpty() &&
                !QString::fromStdString(index).contains(indexFilter.trimmed(), Qt::CaseInsensitive)) {
                continue;
            }
            const auto shard = copy.value("shard", nlohmann::json());
            const auto entry =
                std::make_tuple(index, shard.is_number_integer() ? shard.get<std::int64_t>() : 0,
                                copy.value("primary", false));
            const std::string node = rowText(copy, "node");
            if (node.empty()) {
                if (rowText(copy, "state") == "UNASSIGNED") {
                    unassigned.copies.push_back(entry);
                }
                continue;
            }
            if (!byNode.contains(node)) {
                strangers.push_back(node);
            }
            byNode[node].copies.push_back(entry);
        }
    }
    nlohmann::json rows = nlohmann::json::array();
    if (nodes.is_array()) {
        for (const auto& node : nodes) {
            if (!node.is_object()) {
                continue;
            }
            const std::string name = rowText(node, "name");
            rows.push_back(rowOf({{"name", name},
                                  {"role", node.value("node.role", nlohmann::json())},
                                  {"disk.used_percent", node.value("disk.used_percent", nlohmann::json())},
                                  {"disk.total", node.value("disk.total", nlohmann::json())},
                                  {"unassigned", false}},
                                 byNode[name]));
            std::erase(strangers, name);
        }
    }
    for (const std::string& name : strangers) {
        rows.push_back(rowOf({{"name", name},
                              {"role", nullptr},
                              {"disk.used_percent", nullptr},
                              {"disk.total", nullptr},
                              {"unassigned", false}},
                             byNode[name]));
    }
    if (!unassigned.copies.empty()) {
        rows.push_back(rowOf({{"name", "未分配"},
                              {"role", nullptr},
                              {"disk.used_percent", nullptr},
                              {"disk.total", nullptr},
                              {"unassigned", true}},
                             unassigned));
    }
    return rows;
}

}  // namespace varnel::frontend
