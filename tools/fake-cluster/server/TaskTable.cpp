#include "TaskTable.h"

#include <algorithm>
#include <stdexcept>

namespace fakecluster {

std::string TaskTable::add(TaskSpec spec, const NodeTable& nodes) {
    std::optional<NodeSpec> node;
    if (spec.node.empty()) {
        const auto all = nodes.list();
        node = all.front();
    } else {
        node = nodes.find(spec.node);
    }
    if (!node) {
        throw std::invalid_argument("no node " + spec.node + " for the task");
    }
    if (spec.startTimeMillis == 0) {
        spec.startTimeMillis = nowMillis();
    }
    std::lock_guard lock(mutex_);
    TaskEntry entry{node->id, spec.id, std::move(spec)};
    if (entry.number == 0) {
        entry.number = ++nextNumber_;
    } else {
        nextNumber_ = std::max(nextNumber_, entry.number);
    }
    for (const auto& task : tasks_) {
        if (task.nodeId == entry.nodeId && task.number == entry.number) {
            throw std::invalid_argument("task " + entry.taskId() + " exists");
        }
    }
    tasks_.push_back(entry);
    return entry.taskId();
}

void TaskTable::clear() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
}

std::vector<TaskEntry> TaskTable::list() const {
    std::lock_guard lock(mutex_);
    return tasks_;
}

std::optional<TaskEntry> TaskTable::find(const std::string& nodeId, std::int64_t number) const {
    std::lock_guard lock(mutex_);
    for (const auto& task : tasks_) {
        if (task.nodeId == nodeId && task.number == number) {
            return task;
        }
    }
    return std::nullopt;
}

std::vector<TaskEntry> TaskTable::removeWithChildren(const std::string& nodeId, std::int64_t number) {
    std::lock_guard lock(mutex_);
    std::vector<TaskEntry> removed;
    std::vector<std::string> doomed{nodeId + ":" + std::to_string(number)};
    for (std::size_t i = 0; i < doomed.size(); ++i) {
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            if (it->taskId() == doomed[i] || it->spec.parentTaskId == doomed[i]) {
                if (it->taskId() != doomed[i]) {
                    doomed.push_back(it->taskId());
                }
                removed.push_back(*it);
                it = tasks_.erase(it);
            } else {
                ++it;
            }
        }
    }
    return removed;
}

}  // namespace fakecluster
