#include "backend/service/ShardShaping.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace varnel::service {
namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmedText(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<double> parsedNumber(std::string_view text) {
    text = trimmedText(text);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

const nlohmann::json* presentMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Texts and numbers as text; anything else (null, objects) as nothing.
std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = presentMember(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    if (value->is_number() || value->is_boolean()) {
        return value->dump();
    }
    return std::nullopt;
}

std::optional<std::int64_t> integerOf(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = presentMember(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    std::optional<double> number;
    if (value->is_number()) {
        number = value->get<double>();
    } else if (value->is_string()) {
        number = parsedNumber(value->get<std::string>());
    }
    if (!number || std::trunc(*number) != *number || std::fabs(*number) > 9.2e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*number);
}

std::optional<bool> flagOf(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = presentMember(object, key);
    if (value != nullptr && value->is_boolean()) {
        return value->get<bool>();
    }
    if (value != nullptr && value->is_string()) {
        const std::string text = lowercased(value->get<std::string>());
        if (text == "true" || text == "false") {
            return text == "true";
        }
    }
    return std::nullopt;
}

int nodeDecisionRank(const std::string& decision) {
    static constexpr std::array kOrder = {"no", "throttled", "throttle", "awaiting_info", "worse_balance",
                                          "yes"};
    const std::string text = lowercased(decision);
    for (std::size_t i = 0; i < kOrder.size(); ++i) {
        if (text == kOrder[i]) {
            return static_cast<int>(i);
        }
    }
    return 3;  // an unknown decision between the refusals and the acceptances
}

AllocationDecider deciderFrom(const nlohmann::json& value) {
    AllocationDecider decider;
    if (value.is_object()) {
        decider.decider = textOf(value, "decider").value_or("");
        decider.decision = textOf(value, "decision").value_or("");
        decider.explanation = textOf(value, "explanation").value_or("");
    }
    return decider;
}

NodeAllocationDecision nodeFrom(const nlohmann::json& value) {
    NodeAllocationDecision node;
    node.nodeId = textOf(value, "node_id").value_or("");
    node.nodeName = textOf(value, "node_name").value_or(node.nodeId);
    node.transportAddress = textOf(value, "transport_address").value_or("");
    node.nodeDecision = textOf(value, "node_decision").value_or("");
    node.weightRanking = integerOf(value, "weight_ranking");
    if (const nlohmann::json* store = presentMember(value, "store"); store != nullptr && store->is_object()) {
        node.storeFound = flagOf(*store, "found");
    }
    if (const nlohmann::json* deciders = presentMember(value, "deciders");
        deciders != nullptr && deciders->is_array()) {
        for (const auto& decider : *deciders) {
            node.deciders.push_back(deciderFrom(decider));
        }
    }
    std::stable_sort(node.deciders.begin(), node.deciders.end(),
                     [](const AllocationDecider& a, const AllocationDecider& b) {
                         return nodeDecisionRank(a.decision) < nodeDecisionRank(b.decision);
                     });
    return node;
}

const nlohmann::json* settingIn(const nlohmann::json& group, const std::string& key) {
    if (!group.is_object()) {
        return nullptr;
    }
    if (auto it = group.find(key); it != group.end() && !it->is_null()) {
        return &*it;
    }
    const nlohmann::json* at = &group;
    std::size_t from = 0;
    while (from <= key.size()) {
        const std::size_t dot = std::min(key.find('.', from), key.size());
        if (!at->is_object()) {
            return nullptr;
        }
        auto it = at->find(key.substr(from, dot - from));
        if (it == at->end()) {
            return nullptr;
        }
        at = &*it;
        from = dot + 1;
    }
    return at->is_null() || at->is_object() ? nullptr : at;
}

}  // namespace

ShapedAs<std::vector<ShardCopy>> shardCopies(const nlohmann::json& reply) {
    ShapedAs<std::vector<ShardCopy>> out;
    if (!reply.is_array()) {
        out.err =
            std::string("unexpected reply: the shard listing is ") + reply.type_name() + ", not an array";
        return out;
    }
    for (const auto& row : reply) {
        if (!row.is_object()) {
            out.err = std::string("unexpected reply: a row of the shard listing is ") + row.type_name() +
                      ", not an object";
            out.value.clear();
            return out;
        }
        ShardCopy copy;
        copy.index = textOf(row, "index").value_or("");
        copy.shard = integerOf(row, "shard").value_or(0);
        const std::string prirep = lowercased(textOf(row, "prirep").value_or(""));
        copy.primary = prirep == "p" || prirep == "primary";
        copy.state = textOf(row, "state").value_or("");
        copy.docs = integerOf(row, "docs");
        copy.storeBytes = integerOf(row, "store");
        if (!copy.storeBytes) {
            if (auto store = textOf(row, "store")) {
                copy.storeBytes = byteSizeValue(*store);
            }
        }
        copy.node = textOf(row, "node");
        copy.unassignedReason = textOf(row, "unassigned.reason");
        copy.unassignedAt = textOf(row, "unassigned.at");
        out.value.push_back(std::move(copy));
    }
    return out;
}

ShapedAs<AllocationExplanation> allocationExplanation(const nlohmann::json& reply) {
    ShapedAs<AllocationExplanation> out;
    if (!reply.is_object()) {
        out.err = std::string("unexpected reply: the allocation explanation is ") + reply.type_name() +
                  ", not an object";
        return out;
    }
    AllocationExplanation& e = out.value;
    e.index = textOf(reply, "index").value_or("");
    e.shard = integerOf(reply, "shard").value_or(0);
    e.primary = flagOf(reply, "primary").value_or(false);
    e.currentState = textOf(reply, "current_state").value_or("");
    if (const nlohmann::json* node = presentMember(reply, "current_node"); node != nullptr) {
        e.currentNode = node->is_object() ? textOf(*node, "name") : textOf(reply, "current_node");
    }
    if (const nlohmann::json* info = presentMember(reply, "unassigned_info");
        info != nullptr && info->is_object()) {
        e.unassignedReason = textOf(*info, "reason");
        e.unassignedAt = textOf(*info, "at");
        e.lastAllocationStatus = textOf(*info, "last_allocation_status");
    }
    e.canAllocate = textOf(reply, "can_allocate");
    e.allocateExplanation = textOf(reply, "allocate_explanation");
    e.canRemainOnCurrentNode = textOf(reply, "can_remain_on_current_node");
    e.rebalanceExplanation = textOf(reply, "rebalance_explanation");
    if (const nlohmann::json* nodes = presentMember(reply, "node_allocation_decisions");
        nodes != nullptr && nodes->is_array()) {
        for (const auto& node : *nodes) {
            if (node.is_object()) {
                e.nodes.push_back(nodeFrom(node));
            }
        }
    }
    std::stable_sort(e.nodes.begin(), e.nodes.end(),
                     [](const NodeAllocationDecision& a, const NodeAllocationDecision& b) {
                         const int ra = nodeDecisionRank(a.nodeDecision);
                         const int rb = nodeDecisionRank(b.nodeDecision);
                         if (ra != rb) {
                             return ra < rb;
                         }
                         constexpr auto kLast = std::numeric_limits<std::int64_t>::max();
                         return a.weightRanking.value_or(kLast) < b.weightRanking.value_or(kLast);
                     });
    return out;
}

DiskWatermarks diskWatermarks(const nlohmann::json& settingsReply) {
    const auto watermark = [&](const char* name, const char* builtin) {
        const std::string key = std::string("cluster.routing.allocation.disk.watermark.") + name;
        if (settingsReply.is_object()) {
            for (const char* source : {"transient", "persistent", "defaults"}) {
                auto group = settingsReply.find(source);
                if (group == settingsReply.end()) {
                    continue;
                }
                if (const nlohmann::json* value = settingIn(*group, key); value != nullptr) {
                    return readWatermark(key, value->is_string() ? value->get<std::string>() : value->dump(),
                                         source);
                }
            }
        }
        return readWatermark(key, builtin, "builtin");
    };
    return {watermark("low", "85%"), watermark("high", "90%"), watermark("flood_stage", "95%")};
}

DiskWatermark readWatermark(std::string setting, std::string value, std::string source) {
    DiskWatermark w{std::move(setting), std::move(value), std::move(source),
                    "invalid",          std::nullopt,     std::nullopt};
    const std::string_view text = trimmedText(w.value);
    if (!text.empty() && text.back() == '%') {
        if (auto percent = parsedNumber(text.substr(0, text.size() - 1));
            percent && *percent >= 0 && *percent <= 100) {
            w.kind = "percent";
            w.usedPercent = *percent;
        }
        return w;
    }
    if (auto ratio = parsedNumber(text)) {
        if (*ratio >= 0 && *ratio <= 1) {
            w.kind = "percent";
            w.usedPercent = *ratio * 100;
        }
        return w;
    }
    if (auto bytes = byteSizeValue(text)) {
        w.kind = "free";
        w.freeBytes = *bytes;
    }
    return w;
}

std::optional<std::int64_t> byteSizeValue(std::string_view text) {
    const std::string value = lowercased(trimmedText(text));
    struct Unit {
        const char* suffix;
        double factor;
    };
    // Longest suffixes first, so "kb" is not read as "b".
    static constexpr Unit kUnits[] = {{"pb", 1125899906842624.0},
                                      {"tb", 1099511627776.0},
                                      {"gb", 1073741824.0},
                                      {"mb", 1048576.0},
                                      {"kb", 1024.0},
                                      {"p", 1125899906842624.0},
                                      {"t", 1099511627776.0},
                                      {"g", 1073741824.0},
                                      {"m", 1048576.0},
                                      {"k", 1024.0},
                                      {"b", 1.0}};
    for (const auto& unit : kUnits) {
        const std::string_view suffix(unit.suffix);
        if (value.size() <= suffix.size() ||
            value.compare(value.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        auto number = parsedNumber(std::string_view(value).substr(0, value.size() - suffix.size()));
        if (!number || *number < 0 || *number * unit.factor > 9.2e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(std::llround(*number * unit.factor));
    }
    return std::nullopt;
}

}  // namespace varnel::service
