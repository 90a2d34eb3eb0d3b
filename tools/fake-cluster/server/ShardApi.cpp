#include <algorithm>
#include <cstdio>

#include "CatTable.h"
#include "DateValues.h"
#include "Routes.h"
#include "ShardTable.h"

namespace fakecluster {

namespace {

constexpr const char* kLowWatermark = "85%";
constexpr int kLowWatermarkPercent = 85;

std::string timeText(std::int64_t millis) {
    return formatDate(millis, "", 0);
}

// A duration as the cluster prints one: "850ms", "12.5s", "3.2m", "1.1h", "2d".
std::string durationText(std::int64_t millis) {
    struct Unit {
        std::int64_t millis;
        const char* suffix;
    };
    static constexpr Unit kUnits[] = {{86400000, "d"}, {3600000, "h"}, {60000, "m"}, {1000, "s"}};
    for (const auto& unit : kUnits) {
        if (millis >= unit.millis) {
            char text[32];
            const double value = static_cast<double>(millis) / static_cast<double>(unit.millis);
            if (value == static_cast<double>(millis / unit.millis)) {
                std::snprintf(text, sizeof text, "%lld%s", static_cast<long long>(millis / unit.millis),
                              unit.suffix);
            } else {
                std::snprintf(text, sizeof text, "%.1f%s", value, unit.suffix);
            }
            return text;
        }
    }
    return std::to_string(std::max<std::int64_t>(millis, 0)) + "ms";
}

Reply catShards(ClusterState& state, const Call& call) {
    static const std::vector<CatColumn> columns = {
        {"index", "i,idx", false, true, "index name"},
        {"shard", "s,sh", true, true, "shard name"},
        {"prirep", "p,pr,primaryOrReplica", false, true, "primary or replica"},
        {"state", "st", false, true, "shard state"},
        {"docs", "d,dc", true, true, "number of docs in shard"},
        {"store", "sto", true, true, "store size of shard (how much disk it uses)"},
        {"dataset", "", true, true, "total size of dataset"},
        {"ip", "", false, true, "ip of node where it lives"},
        {"id", "", false, false, "unique id of node where it lives"},
        {"node", "n", false, true, "name of node where it lives"},
        {"unassigned.reason", "ur", false, false, "reason shard became unassigned"},
        {"unassigned.at", "ua", false, false, "time shard became unassigned (UTC)"},
        {"unassigned.for", "uf", false, false, "time has been unassigned"},
        {"unassigned.details", "ud", false, false,
         "additional details as to why the shard became unassigned"}};
    const auto unit = call.param("bytes");
    if (unit && !isByteUnit(*unit)) {
        return errorReply(400, illegalArgument("failed to parse setting [bytes] with value [" + *unit +
                                               "] as a size in bytes: unit is missing or unrecognized"));
    }
    ResolveOptions options;
    options.expand = Expand::All;
    auto names = resolveIndexes(state, call, options);
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    const std::int64_t now = nowMillis();
    std::vector<CatRow> rows;
    for (const auto& copy :
         shardCopies(state, state.indexes.summaries(std::get<std::vector<std::string>>(names)))) {
        CatRow row{{"index", copy.index},
                   {"shard", std::to_string(copy.shard)},
                   {"prirep", copy.primary ? "p" : "r"},
                   {"state", copy.assigned ? "STARTED" : "UNASSIGNED"}};
        if (copy.node && copy.open) {
            row["docs"] = std::to_string(copy.docs);
            row["store"] = bytesText(copy.storeBytes, unit);
            row["dataset"] = bytesText(copy.storeBytes, unit);
        }
        if (copy.node) {
            row["ip"] = copy.node->ip;
            row["id"] = copy.node->id.substr(0, 4);
            row["node"] = copy.node->name;
        }
        if (copy.unassigned) {
            row["unassigned.reason"] = copy.unassigned->reason;
            row["unassigned.at"] = timeText(copy.unassigned->atMillis);
            row["unassigned.for"] = durationText(now - copy.unassigned->atMillis);
            if (!copy.unassigned->details.empty()) {
                row["unassigned.details"] = copy.unassigned->details;
            }
        }
        rows.push_back(std::move(row));
    }
    return renderCat(call, columns, std::move(rows));
}

Json nodeHeader(const NodeSpec& node) {
    Json out = Json::object();
    out["node_id"] = node.id;
    out["node_name"] = node.name;
    out["transport_address"] = node.ip + ":9300";
    out["node_attributes"] = Json::object();
    out["roles"] = NodeTable::roleNames(node.roles);
    return out;
}

Json decider(const char* name, std::string explanation) {
    return Json{{"decider", name}, {"decision", "NO"}, {"explanation", std::move(explanation)}};
}

std::string routingText(const ShardCopy& copy) {
    return "[" + copy.index + "][" + std::to_string(copy.shard) + "], node[" + copy.node->id + "], [" +
           (copy.primary ? "P" : "R") + "], s[STARTED], a[id=" + copy.node->id.substr(0, 8) + "-alloc]";
}

std::string unassignedText(const UnassignedInfo& info) {
    return "unassigned_info[[reason=" + info.reason + "], at[" + timeText(info.atMillis) +
           "], failed_attempts[" + std::to_string(info.failedAttempts) + "], delayed=false, details[" +
           info.details + "], allocation_status[deciders_no]]";
}

// What each data node says about taking one unassigned copy, in Elasticsearch's words.
Json nodeDecisions(const ClusterState& state, const ShardCopy& target,
                   const std::vector<ShardCopy>& siblings) {
    Json decisions = Json::array();
    int rank = 0;
    const auto& info = *target.unassigned;
    for (const auto& node : dataNodes(state)) {
        Json decision = nodeHeader(node);
        decision["node_decision"] = "no";
        if (info.lastAllocationStatus == "no_valid_shard_copy") {
            decision["store"] = {{"found", false}};
            decisions.push_back(std::move(decision));
            continue;
        }
        decision["weight_ranking"] = ++rank;
        Json deciders = Json::array();
        const auto primary = std::find_if(siblings.begin(), siblings.end(), [&](const ShardCopy& c) {
            return c.index == target.index && c.shard == target.shard && c.primary;
        });
        if (info.reason == "INDEX_CREATED") {
            deciders.push_back(decider("filter",
                                       "node does not match index setting [index.routing.allocation.include] "
                                       "filters [_name:\"es-node-archive\"]"));
        } else if (!target.primary && primary != siblings.end() && !primary->assigned) {
            deciders.push_back(
                decider("replica_after_primary_active", "primary shard for this replica is not yet active"));
        }
        if (info.reason == "ALLOCATION_FAILED") {
            deciders.push_back(decider(
                "max_retry",
                "shard has exceeded the maximum number of retries [5] on failed allocation attempts - "
                "manually call [POST /_cluster/reroute?retry_failed] to retry, [" +
                    unassignedText(info) + "]"));
        }
        for (const auto& other : siblings) {
            if (other.index == target.index && other.shard == target.shard && other.node &&
                other.node->id == node.id) {
                deciders.push_back(decider(
                    "same_shard",
                    "a copy of this shard is already allocated to this node [" + routingText(other) + "]"));
            }
        }
        if (node.diskTotalBytes > 0 &&
            node.diskUsedBytes * 100 >= kLowWatermarkPercent * node.diskTotalBytes) {
            char free[32];
            std::snprintf(free, sizeof free, "%.1f",
                          100.0 - 100.0 * static_cast<double>(node.diskUsedBytes) /
                                      static_cast<double>(node.diskTotalBytes));
            deciders.push_back(
                decider("disk_threshold",
                        std::string("the node is above the low watermark cluster setting "
                                    "[cluster.routing.allocation.disk.watermark.low=") +
                            kLowWatermark +
                            "], using more disk space than the maximum allowed [85.0%], actual free: [" +
                            free + "%]"));
        }
        decision["deciders"] = std::move(deciders);
        decisions.push_back(std::move(decision));
    }
    return decisions;
}

Json explanation(const ClusterState& state, const ShardCopy& target, const std::vector<ShardCopy>& all) {
    Json out = Json::object();
    out["index"] = target.index;
    out["shard"] = target.shard;
    out["primary"] = target.primary;
    if (target.assigned) {
        out["current_state"] = "started";
        if (target.node) {
            Json node = Json::object();
            node["id"] = target.node->id;
            node["name"] = target.node->name;
            node["transport_address"] = target.node->ip + ":9300";
            node["weight_ranking"] = 1;
            out["current_node"] = std::move(node);
        }
        out["can_remain_on_current_node"] = "yes";
        out["can_rebalance_cluster"] = "yes";
        out["can_rebalance_to_other_node"] = "no";
        out["rebalance_explanation"] =
            "Elasticsearch cannot rebalance this shard to another node since there is no node to which "
            "allocation is "
            "permitted which would improve the cluster balance. If you expect this shard to be rebalanced to "
            "another "
            "node, find this node in the node-by-node explanation and address the reasons which prevent "
            "Elasticsearch from rebalancing this shard there.";
        return out;
    }
    const auto& info = *target.unassigned;
    out["current_state"] = "unassigned";
    Json unassigned = Json::object();
    unassigned["reason"] = info.reason;
    unassigned["at"] = timeText(info.atMillis);
    if (info.failedAttempts > 0) {
        unassigned["failed_allocation_attempts"] = info.failedAttempts;
    }
    if (!info.details.empty()) {
        unassigned["details"] = info.details;
    }
    unassigned["last_allocation_status"] = info.lastAllocationStatus;
    out["unassigned_info"] = std::move(unassigned);
    if (info.lastAllocationStatus == "no_valid_shard_copy") {
        out["can_allocate"] = "no_valid_shard_copy";
        out["allocate_explanation"] =
            "Elasticsearch can't allocate this shard because there are no copies of its data in the cluster. "
            "Elasticsearch will allocate this shard when a node holding a good copy of its data joins the "
            "cluster. "
            "If no such node is available, restore this index from a recent snapshot.";
    } else {
        out["can_allocate"] = "no";
        out["allocate_explanation"] =
            "Elasticsearch isn't allowed to allocate this shard to any of the nodes in the cluster. Choose a "
            "node to "
            "which you expect this shard to be allocated, find this node in the node-by-node explanation, "
            "and "
            "address the reasons which prevent Elasticsearch from allocating this shard there.";
    }
    out["node_allocation_decisions"] = nodeDecisions(state, target, all);
    return out;
}

Reply allocationExplain(ClusterState& state, const Call& call) {
    auto parsed = bodyObject(call, false);
    if (auto* failure = std::get_if<Failure>(&parsed)) {
        return failureReply(*failure);
    }
    const Json& body = std::get<Json>(parsed);
    std::optional<std::string> index;
    std::optional<long long> shard;
    std::optional<bool> primary;
    std::optional<std::string> currentNode;
    for (const auto& [key, value] : body.items()) {
        if (key == "index" && value.is_string()) {
            index = value.get<std::string>();
        } else if (key == "shard" && value.is_number_integer()) {
            shard = value.get<long long>();
        } else if (key == "primary" && value.is_boolean()) {
            primary = value.get<bool>();
        } else if (key == "current_node" && value.is_string()) {
            currentNode = value.get<std::string>();
        } else {
            const bool known = key == "index" || key == "shard" || key == "primary" || key == "current_node";
            return errorReply(
                400, EsError{"x_content_parse_exception",
                             known ? "[cluster/allocation/explain] failed to parse field [" + key + "]"
                                   : "[cluster/allocation/explain] unknown field [" + key + "]"});
        }
    }
    const auto all = shardCopies(state, state.indexes.all());
    if (!index && !shard && !primary) {
        const auto first =
            std::find_if(all.begin(), all.end(), [](const ShardCopy& c) { return !c.assigned; });
        if (first == all.end()) {
            return errorReply(
                400, illegalArgument(
                         "No shard was specified in the explain API request, so this request explains a "
                         "randomly chosen unassigned shard. There are no unassigned shards in this "
                         "cluster, so this request cannot be answered. Specify an assigned shard in the "
                         "request body to explain its allocation."));
        }
        return jsonReply(200, explanation(state, *first, all));
    }
    if (!index || !shard || !primary) {
        std::vector<std::string> problems;
        for (const auto& [given, name] :
             {std::pair{index.has_value(), "index"}, std::pair{shard.has_value(), "shard"},
              std::pair{primary.has_value(), "primary"}}) {
            if (!given) {
                problems.push_back(std::string(name) + " must be specified");
            }
        }
        return errorReply(400, validationFailed(problems));
    }
    const auto summary = state.indexes.summary(*index);
    if (!summary) {
        return failureReply(Failure{404, indexNotFound(*index)});
    }
    if (*shard < 0 || *shard >= summary->shards) {
        return errorReply(
            400, illegalArgument("No shard was found for [" + *index + "][" + std::to_string(*shard) + "]"));
    }
    const ShardCopy* chosen = nullptr;
    for (const auto& copy : all) {
        if (copy.index != *index || copy.shard != *shard || copy.primary != *primary) {
            continue;
        }
        if (currentNode) {
            if (copy.node && (copy.node->name == *currentNode || copy.node->id == *currentNode)) {
                chosen = &copy;
                break;
            }
            continue;
        }
        // Of the replicas, an unassigned one is the interesting one to explain.
        if (chosen == nullptr || (!copy.assigned && chosen->assigned)) {
            chosen = &copy;
        }
    }
    if (chosen == nullptr) {
        return errorReply(
            400, illegalArgument("unable to find a shard copy of [" + *index + "][" + std::to_string(*shard) +
                                 "] on node [" + currentNode.value_or("") + "]"));
    }
    return jsonReply(200, explanation(state, *chosen, all));
}

}  // namespace

void addShardRoutes(Router& router, ClusterState& state) {
    auto handle = [&state](Reply (*handler)(ClusterState&, const Call&)) {
        return [&state, handler](const Call& call) { return handler(state, call); };
    };
    router.add("GET", "_cat/shards", handle(catShards));
    router.add("GET", "_cat/shards/{index}", handle(catShards));
    router.add("GET,POST", "_cluster/allocation/explain", handle(allocationExplain));
}

}  // namespace fakecluster
