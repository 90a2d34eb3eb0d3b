#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "IndexStore.h"
#include "Json.h"
#include "ScrollRegistry.h"

namespace fakecluster {

// One parsed aggregation of a request; its parts live in Aggregations.cpp.
struct AggregationNode;
using AggregationList = std::vector<std::shared_ptr<const AggregationNode>>;

// The "aggs" object of a search request. `body` is the request text, for the cluster's error positions.
Outcome<AggregationList> parseAggregations(const Json& spec, std::string_view body);

// One matched document as the aggregations read it.
struct AggregationDoc {
    const nlohmann::json* source = nullptr;
    const Hit* hit = nullptr;
    const Json* mappings = nullptr;  // of the document's index
};

// The reply's "aggregations" object, or the shard failure the cluster gives (a text field, say).
Outcome<Json> runAggregations(const AggregationList& aggregations, const std::vector<AggregationDoc>& docs,
                              const std::vector<std::string>& indexNames);

}  // namespace fakecluster
