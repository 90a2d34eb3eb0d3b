#include "frontend/helpers/Flatten.h"

#include <unordered_map>

namespace varnel::frontend {

FlatEntries flatten(const nlohmann::json& object) {
    FlatEntries entries;
    if (!object.is_object()) {
        return entries;
    }
    std::unordered_map<std::string, std::size_t> position;
    // An explicit stack keeps hostile nesting depth off the call stack; the levels share one
    // path text and remember where their own part of it begins.
    struct Level {
        nlohmann::json::const_iterator next;
        nlohmann::json::const_iterator end;
        std::size_t pathLength;
    };
    std::string path;
    std::vector<Level> stack;
    stack.push_back({object.cbegin(), object.cend(), 0});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.end) {
            stack.pop_back();
            continue;
        }
        const auto member = level.next++;
        path.resize(level.pathLength);
        if (!path.empty()) {
            path.push_back('.');
        }
        path += member.key();
        if (member->is_object()) {
            stack.push_back({member->cbegin(), member->cend(), path.size()});
            continue;
        }
        const auto [found, inserted] = position.try_emplace(path, entries.size());
        if (inserted) {
            entries.emplace_back(path, *member);
        } else {
            entries[found->second].second = *member;
        }
    }
    return entries;
}

}  // namespace varnel::frontend
