#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "backend/types/Config.h"

namespace varnel::frontend {

// The connections of a settings record (as GetConfig gives it) that the view lists: those
// with a name, in stored order. Nameless records are left out, so the next save drops them.
std::vector<Connect> listedConnections(const nlohmann::json& settings);

// The id for a new connection: one no listed connection holds, the largest listed id plus one
// (1 for an empty list) unless that would pass the top of the range.
std::int64_t nextConnectionId(const std::vector<Connect>& listed);

// The list after saving the form: in edit mode the first record with the form's id is
// replaced in place (nothing changes when none has it); otherwise the form is appended under
// a new id.
std::vector<Connect> withSaved(std::vector<Connect> listed, Connect form, bool editing);

// The list without any record of this id.
std::vector<Connect> withoutId(std::vector<Connect> listed, std::int64_t id);

}  // namespace varnel::frontend
