#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "backend/types/Config.h"

namespace varnel {

// An id none of `used` holds: the largest plus one, 1 when none is positive, and the smallest
// free positive id once the largest is the top of the range.
std::int64_t unusedConnectId(const std::set<std::int64_t>& used);

// Gives every connection that repeats an earlier one's id an unused id of its own, so one
// credential entry never serves two hosts and deleting one never deletes both. Returns the
// positions of the renumbered connections, in order.
std::vector<std::size_t> renumberRepeatedIds(std::vector<Connect>& connects);

}  // namespace varnel
