#include "backend/types/ConnectIds.h"

#include <limits>

namespace varnel {

std::int64_t unusedConnectId(const std::set<std::int64_t>& used) {
    if (used.empty() || *used.rbegin() < 1) {
        return 1;
    }
    if (*used.rbegin() < std::numeric_limits<std::int64_t>::max()) {
        return *used.rbegin() + 1;
    }
    // At most used.size() positive ids are taken, so a gap comes before the end of the range.
    std::int64_t candidate = 1;
    for (auto it = used.lower_bound(1); it != used.end() && *it == candidate; ++it) {
        ++candidate;
    }
    return candidate;
}

std::vector<std::size_t> renumberRepeatedIds(std::vector<Connect>& connects) {
    std::set<std::int64_t> used;
    std::vector<std::size_t> repeated;
    for (std::size_t i = 0; i < connects.size(); ++i) {
        if (!used.insert(connects[i].id).second) {
            repeated.push_back(i);
        }
    }
    for (std::size_t i : repeated) {
        connects[i].id = unusedConnectId(used);
        connects[i].idRenumbered = true;
        used.insert(connects[i].id);
    }
    return repeated;
}

}  // namespace varnel
