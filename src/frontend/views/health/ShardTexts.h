#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "frontend/widgets/feedback/Tag.h"

namespace varnel::frontend {

// A short Chinese gloss of an unassigned reason (INDEX_CREATED, NODE_LEFT, ...); empty for a
// reason without one.
QString unassignedReasonGloss(const std::string& reason);

// The answer of the allocation explanation (can_allocate, node_decision, decider decisions)
// with its gloss, e.g. "no（不允许分配）"; an unknown answer as it came.
QString allocationDecisionText(const std::string& decision);
TagKind allocationDecisionKind(const std::string& decision);

// Milliseconds since 1970 of a time as the cluster prints it ("2024-06-02T10:00:00.000Z");
// nullopt when it is none.
std::optional<qint64> clusterTimeMillis(const std::string& text);

// The three disk watermarks of GetDiskWatermarks in one line: "低水位 85% · 高水位 90% ·
// 洪泛水位 95%"; an absolute one as the free space it asks for ("剩余空间低于 10gb").
QString watermarkSummary(const nlohmann::json& watermarks);

// How long ago, from the elapsed milliseconds: "45 秒前", "3 分钟前", "2 小时前", "5 天前".
QString agoText(qint64 elapsedMillis);

}  // namespace varnel::frontend
