#include "NodeTable.h"

#include <array>
#include <stdexcept>

namespace fakecluster {

namespace {

std::uint64_t fnv1a(const std::string& text, std::uint64_t seed) {
    std::uint64_t hash = 1469598103934665603ULL ^ seed;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

struct Unit {
    const char* name;
    std::int64_t size;
};
constexpr std::array kUnits = {Unit{"pb", 1LL << 50}, Unit{"tb", 1LL << 40}, Unit{"gb", 1LL << 30},
                               Unit{"mb", 1LL << 20}, Unit{"kb", 1LL << 10}, Unit{"b", 1}};

}  // namespace

std::string humanBytes(std::int64_t bytes) {
    for (const auto& unit : kUnits) {
        if (bytes >= unit.size || unit.size == 1) {
            if (unit.size == 1) {
                return std::to_string(bytes) + "b";
            }
            const std::int64_t whole = bytes / unit.size;
            const std::int64_t tenth = (bytes % unit.size) * 10 / unit.size;
            return std::to_string(whole) + (tenth != 0 ? "." + std::to_string(tenth) : "") + unit.name;
        }
    }
    return std::to_string(bytes) + "b";
}

bool isByteUnit(const std::string& unit) {
    for (const auto& known : kUnits) {
        if (unit == known.name) {
            return true;
        }
    }
    return false;
}

std::string bytesText(std::int64_t bytes, const std::optional<std::string>& unit) {
    if (unit) {
        for (const auto& known : kUnits) {
            if (*unit == known.name) {
                return std::to_string(bytes / known.size);
            }
        }
    }
    return humanBytes(bytes);
}

NodeTable::NodeTable() {
    NodeSpec node;
    node.name = "fake-node-1";
    node.master = true;
    nodes_.push_back(completed(std::move(node), 0));
}

std::string NodeTable::deriveId(const std::string& name) {
    std::string raw(16, '\0');
    const std::uint64_t a = fnv1a(name, 0);
    const std::uint64_t b = fnv1a(name, 0x9e3779b97f4a7c15ULL);
    for (int i = 0; i < 8; ++i) {
        raw[static_cast<std::size_t>(i)] = static_cast<char>((a >> (8 * i)) & 0xff);
        raw[static_cast<std::size_t>(8 + i)] = static_cast<char>((b >> (8 * i)) & 0xff);
    }
    return base64Encode(raw, true);
}

bool NodeTable::holdsData(const NodeSpec& node) {
    return node.roles.find_first_of("cdfhsw") != std::string::npos;
}

Json NodeTable::roleNames(const std::string& letters) {
    static const std::array<std::pair<char, const char*>, 12> kRoles = {{{'c', "data_cold"},
                                                                         {'d', "data"},
                                                                         {'f', "data_frozen"},
                                                                         {'h', "data_hot"},
                                                                         {'i', "ingest"},
                                                                         {'l', "ml"},
                                                                         {'m', "master"},
                                                                         {'r', "remote_cluster_client"},
                                                                         {'s', "data_content"},
                                                                         {'t', "transform"},
                                                                         {'v', "voting_only"},
                                                                         {'w', "data_warm"}}};
    Json out = Json::array();
    for (const auto& [letter, name] : kRoles) {
        if (letters.find(letter) != std::string::npos) {
            out.push_back(name);
        }
    }
    return out;
}

NodeSpec NodeTable::completed(NodeSpec node, std::size_t position) {
    if (node.name.empty()) {
        node.name = "fake-node-" + std::to_string(position + 1);
    }
    if (node.id.empty()) {
        node.id = deriveId(node.name);
    }
    if (node.id.find(':') != std::string::npos) {
        throw std::invalid_argument("a node id cannot contain ':'");
    }
    return node;
}

void NodeTable::set(std::vector<NodeSpec> nodes) {
    if (nodes.empty()) {
        throw std::invalid_argument("a cluster needs at least one node");
    }
    std::vector<NodeSpec> done;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        done.push_back(completed(std::move(nodes[i]), i));
    }
    std::lock_guard lock(mutex_);
    nodes_ = std::move(done);
}

std::string NodeTable::add(NodeSpec node) {
    std::lock_guard lock(mutex_);
    node = completed(std::move(node), nodes_.size());
    for (const auto& existing : nodes_) {
        if (existing.id == node.id) {
            throw std::invalid_argument("node id " + node.id + " is taken");
        }
    }
    nodes_.push_back(node);
    return node.id;
}

std::vector<NodeSpec> NodeTable::list() const {
    std::lock_guard lock(mutex_);
    return nodes_;
}

std::optional<NodeSpec> NodeTable::find(const std::string& idOrName) const {
    std::lock_guard lock(mutex_);
    for (const auto& node : nodes_) {
        if (node.id == idOrName || node.name == idOrName) {
            return node;
        }
    }
    return std::nullopt;
}

int NodeTable::dataNodeCount() const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& node : nodes_) {
        count += holdsData(node) ? 1 : 0;
    }
    return count;
}

}  // namespace fakecluster
