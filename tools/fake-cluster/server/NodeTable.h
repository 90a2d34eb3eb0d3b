#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../FakeCluster.h"
#include "Json.h"

namespace fakecluster {

class NodeTable {
public:
    NodeTable();  // one master node, so a fresh cluster looks like a single-node cluster

    void set(std::vector<NodeSpec> nodes);
    std::string add(NodeSpec node);
    std::vector<NodeSpec> list() const;
    std::optional<NodeSpec> find(const std::string& idOrName) const;
    int dataNodeCount() const;

    static std::string deriveId(const std::string& name);
    static bool holdsData(const NodeSpec& node);
    static Json roleNames(const std::string& letters);

private:
    static NodeSpec completed(NodeSpec node, std::size_t position);

    mutable std::mutex mutex_;
    std::vector<NodeSpec> nodes_;
};

// Sizes as the cluster prints them: "225b", "4.5kb", "1gb" (one decimal, cut, not rounded).
std::string humanBytes(std::int64_t bytes);
// With a "bytes" unit parameter: the whole number of that unit; without one: humanBytes.
std::string bytesText(std::int64_t bytes, const std::optional<std::string>& unit);
bool isByteUnit(const std::string& unit);

}  // namespace fakecluster
