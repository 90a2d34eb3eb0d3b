#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/types/Shards.h"

// Shard listings, allocation explanations and disk watermarks out of the cluster's replies.
// Every reader takes the shapes the server's versions send (numbers as texts or numbers,
// members null or missing) and gives an err naming what was unexpected otherwise.
namespace varnel::service {

template <class T>
struct ShapedAs {
    T value{};
    std::string err;  // set: value means nothing
};

// The rows of _cat/shards?format=json.
ShapedAs<std::vector<ShardCopy>> shardCopies(const nlohmann::json& reply);

// The reply of _cluster/allocation/explain, nodes and their deciders worst first.
ShapedAs<AllocationExplanation> allocationExplanation(const nlohmann::json& reply);

// The three disk watermarks of a settings reply (transient over persistent over defaults,
// flat or nested), each the cluster's built-in default when the reply names none.
DiskWatermarks diskWatermarks(const nlohmann::json& settingsReply);

// A watermark value: "85%" and "0.85" limit the disk used, "10gb" the free space.
DiskWatermark readWatermark(std::string setting, std::string value, std::string source);

// A byte size as the cluster writes one: "512b", "10gb", "1.5tb" (units of 1024); nullopt
// for anything else.
std::optional<std::int64_t> byteSizeValue(std::string_view text);

}  // namespace varnel::service
