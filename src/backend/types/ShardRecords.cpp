#include <nlohmann/json.hpp>

#include "backend/types/Shards.h"

namespace varnel {
namespace {

template <class T>
nlohmann::json orNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

void to_json(nlohmann::json& j, const ShardCopy& s) {
    j = nlohmann::json{{"index", s.index},
                       {"shard", s.shard},
                       {"primary", s.primary},
                       {"state", s.state},
                       {"docs", orNull(s.docs)},
                       {"storeBytes", orNull(s.storeBytes)},
                       {"node", orNull(s.node)},
                       {"unassignedReason", orNull(s.unassignedReason)},
                       {"unassignedAt", orNull(s.unassignedAt)}};
}

void to_json(nlohmann::json& j, const ShardsResp& r) {
    j = nlohmann::json{{"results", orNull(r.results)}, {"err", r.err}};
}

void to_json(nlohmann::json& j, const AllocationDecider& d) {
    j = nlohmann::json{{"decider", d.decider}, {"decision", d.decision}, {"explanation", d.explanation}};
}

void to_json(nlohmann::json& j, const NodeAllocationDecision& d) {
    j = nlohmann::json{{"nodeId", d.nodeId},
                       {"nodeName", d.nodeName},
                       {"transportAddress", d.transportAddress},
                       {"nodeDecision", d.nodeDecision},
                       {"weightRanking", orNull(d.weightRanking)},
                       {"storeFound", orNull(d.storeFound)},
                       {"deciders", d.deciders}};
}

void to_json(nlohmann::json& j, const AllocationExplanation& e) {
    j = nlohmann::json{{"index", e.index},
                       {"shard", e.shard},
                       {"primary", e.primary},
                       {"currentState", e.currentState},
                       {"currentNode", orNull(e.currentNode)},
                       {"unassignedReason", orNull(e.unassignedReason)},
                       {"unassignedAt", orNull(e.unassignedAt)},
                       {"lastAllocationStatus", orNull(e.lastAllocationStatus)},
                       {"canAllocate", orNull(e.canAllocate)},
                       {"allocateExplanation", orNull(e.allocateExplanation)},
                       {"canRemainOnCurrentNode", orNull(e.canRemainOnCurrentNode)},
                       {"rebalanceExplanation", orNull(e.rebalanceExplanation)},
                       {"nodes", e.nodes}};
}

void to_json(nlohmann::json& j, const ExplanationResp& r) {
    j = nlohmann::json{{"result", orNull(r.result)}, {"err", r.err}};
}

void to_json(nlohmann::json& j, const DiskWatermark& w) {
    j = nlohmann::json{{"setting", w.setting},
                       {"value", w.value},
                       {"source", w.source},
                       {"kind", w.kind},
                       {"usedPercent", orNull(w.usedPercent)},
                       {"freeBytes", orNull(w.freeBytes)}};
}

void to_json(nlohmann::json& j, const DiskWatermarks& w) {
    j = nlohmann::json{{"low", w.low}, {"high", w.high}, {"floodStage", w.floodStage}};
}

void to_json(nlohmann::json& j, const WatermarksResp& r) {
    j = nlohmann::json{{"result", orNull(r.result)}, {"err", r.err}};
}

}  // namespace varnel
