#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "frontend/widgets/feedback/Tag.h"

namespace varnel::frontend {

// The Chinese description of a health figure, or "暂无说明" for a key the table lacks.
QString healthDescription(const std::string& key);

// The colour of a figure's tag: the cluster name green, the unassigned and initialising shard
// counts orange whatever they are, a timed-out request red, the status by its colour, and
// anything else neutral.
TagKind healthTagKind(const std::string& key, const nlohmann::json& value);

}  // namespace varnel::frontend
