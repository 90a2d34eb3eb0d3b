#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../FakeCluster.h"
#include "NodeTable.h"

namespace fakecluster {

struct TaskEntry {
    std::string nodeId;
    std::int64_t number = 0;
    TaskSpec spec;

    std::string taskId() const { return nodeId + ":" + std::to_string(number); }
};

class TaskTable {
public:
    std::string add(TaskSpec spec, const NodeTable& nodes);
    void clear();
    std::vector<TaskEntry> list() const;
    std::optional<TaskEntry> find(const std::string& nodeId, std::int64_t number) const;
    // Removes the task and every task below it, as cancelling bans the children too.
    std::vector<TaskEntry> removeWithChildren(const std::string& nodeId, std::int64_t number);

private:
    mutable std::mutex mutex_;
    std::vector<TaskEntry> tasks_;
    std::int64_t nextNumber_ = 1000;
};

}  // namespace fakecluster
