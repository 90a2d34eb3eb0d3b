#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace varnel::frontend {

using FlatEntries = std::vector<std::pair<std::string, nlohmann::json>>;

// The leaves of an object under dotted key paths ("indices.docs.count"), depth first in member
// order. Arrays and nulls are leaves; an empty nested object adds nothing; a later path equal
// to an earlier one replaces its value in place. Anything but an object gives no entries.
FlatEntries flatten(const nlohmann::json& object);

}  // namespace varnel::frontend
