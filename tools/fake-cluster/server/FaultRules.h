#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "../FakeCluster.h"

namespace fakecluster {

// First matching rule wins; a rule with a count runs out.
class FaultRules {
public:
    int add(FaultRule rule);
    void remove(int id);
    void clear();
    std::optional<FaultRule> take(std::string_view method, std::string_view path);

private:
    std::mutex mutex_;
    std::vector<std::pair<int, FaultRule>> rules_;
    int nextId_ = 1;
};

}  // namespace fakecluster
