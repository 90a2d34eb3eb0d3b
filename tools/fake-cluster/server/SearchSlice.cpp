#include "SearchSlice.h"

namespace fakecluster {

bool SliceSpec::holds(std::string_view documentId) const {
    // FNV-1a: stable from run to run, unlike std::hash.
    std::uint32_t hash = 2166136261u;
    for (const char c : documentId) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash % max == id;
}

std::optional<Failure> parseSliceSpec(const Json& spec, std::optional<SliceSpec>& out) {
    if (!spec.is_object() || !spec.contains("id") || !spec.contains("max") ||
        !spec["id"].is_number_unsigned() || !spec["max"].is_number_unsigned()) {
        return Failure{400, parseException("[slice] needs a whole id and max")};
    }
    const auto id = spec["id"].get<std::uint64_t>();
    const auto max = spec["max"].get<std::uint64_t>();
    if (max <= 1) {
        return Failure{400, illegalArgument("max must be greater than 1")};
    }
    if (id >= max) {
        return Failure{400, illegalArgument("max must be greater than id")};
    }
    out = SliceSpec{static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(max)};
    return std::nullopt;
}

}  // namespace fakecluster
