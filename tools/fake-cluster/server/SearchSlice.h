#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ErrorDocs.h"
#include "Json.h"

namespace fakecluster {

// A sliced scroll's "slice": the search sees only the documents whose _id hashes to slice
// id of max, so the slices of one search split its documents without overlap.
struct SliceSpec {
    std::uint32_t id = 0;
    std::uint32_t max = 1;

    bool holds(std::string_view documentId) const;
};

// The "slice" member of a search body; a failure in the cluster's words when it is malformed.
std::optional<Failure> parseSliceSpec(const Json& spec, std::optional<SliceSpec>& out);

}  // namespace fakecluster
