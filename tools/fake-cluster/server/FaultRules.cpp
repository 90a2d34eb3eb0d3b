#include "FaultRules.h"

#include <algorithm>
#include <cctype>

namespace fakecluster {

namespace {

bool sameMethod(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

int FaultRules::add(FaultRule rule) {
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    rules_.emplace_back(id, std::move(rule));
    return id;
}

void FaultRules::remove(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(rules_, [&](const auto& entry) { return entry.first == id; });
}

void FaultRules::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::optional<FaultRule> FaultRules::take(std::string_view method, std::string_view path) {
    std::lock_guard lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        const FaultRule& rule = it->second;
        const bool methodMatches = rule.method.empty() || sameMethod(rule.method, method);
        const bool pathMatches =
            rule.prefix ? path.substr(0, rule.path.size()) == rule.path : path == rule.path;
        if (!methodMatches || !pathMatches) {
            continue;
        }
        FaultRule fired = rule;
        if (rule.times > 0 && --it->second.times == 0) {
            rules_.erase(it);
        }
        return fired;
    }
    return std::nullopt;
}

}  // namespace fakecluster
