#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "IndexStore.h"

namespace fakecluster {

struct SourceFilter {
    bool enabled = true;
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    bool passesThrough() const { return enabled && includes.empty() && excludes.empty(); }
};

struct Hit {
    DocPtr doc;
    std::uint32_t source = 0;  // position in the search's index names
};

// The hits of one search, frozen when it ran, as a scroll's point-in-time view is.
struct ScrollContext {
    std::mutex mutex;  // one page at a time
    std::vector<std::string> indexNames;
    std::vector<Hit> hits;
    std::vector<std::string> sortValues;  // JSON arrays per hit, when the search sorted
    SourceFilter filter;
    std::size_t next = 0;
    std::size_t pageSize = 10;
    int shards = 0;
    bool totalAsInt = false;
    std::chrono::milliseconds keepAlive{0};
    std::chrono::steady_clock::time_point expiry;
    std::uint64_t number = 0;
};

class ScrollRegistry {
public:
    static constexpr std::size_t kMaxOpen = 500;

    // Null when too many are open.
    std::optional<std::string> open(std::shared_ptr<ScrollContext> context);

    enum class Lookup { Found, Missing, Malformed };
    std::shared_ptr<ScrollContext> find(const std::string& scrollId, Lookup& lookup, std::uint64_t& number);
    // Returns how many were freed; Malformed when any id does not parse.
    std::size_t clear(const std::vector<std::string>& scrollIds, bool& malformed);
    std::size_t clearAll();
    void expireAll();
    std::size_t openCount();

private:
    struct Entry {
        std::shared_ptr<ScrollContext> context;
        std::string nonce;
    };
    static std::optional<std::pair<std::uint64_t, std::string>> decode(const std::string& scrollId);
    void purgeLocked();

    std::mutex mutex_;
    std::map<std::uint64_t, Entry> contexts_;
    std::uint64_t nextNumber_ = 1;
};

// "3m", "30s", "500ms": the cluster's time values.
std::optional<std::chrono::milliseconds> parseTimeValue(const std::string& text);

}  // namespace fakecluster
