#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Aggregations.h"
#include "Query.h"
#include "Search.h"

namespace fakecluster {

enum class AggKind {
    Terms,
    DateHistogram,
    Histogram,
    Range,
    Avg,
    Sum,
    Min,
    Max,
    Cardinality,
    ValueCount,
    Stats,
    TopHits,
    Filter,
    Missing
};

enum class CalendarUnit { None, Minute, Hour, Day, Week, Month, Quarter, Year };

struct BucketOrder {
    std::string key = "_count";  // "_count", "_key" or a sub-aggregation ("avg_price", "price_stats.max")
    bool descending = true;
};

struct RangeSpec {
    std::optional<double> from;
    std::optional<double> to;
    std::optional<std::string> key;
};

struct AggregationNode {
    std::string name;
    std::string type;  // as the request wrote it
    AggKind kind = AggKind::Terms;
    Json meta;  // null when absent
    AggregationList children;
    std::string field;
    std::optional<nlohmann::json> missing;

    // terms
    std::size_t size = 10;
    std::int64_t minDocCount = 1;
    std::vector<BucketOrder> order;

    // histogram and date_histogram
    double interval = 0;
    double offset = 0;
    CalendarUnit unit = CalendarUnit::None;
    std::int64_t fixedMillis = 0;
    std::int64_t offsetMillis = 0;
    std::int64_t zoneMillis = 0;
    std::string format;
    bool keyed = false;
    std::optional<double> boundsMin;
    std::optional<double> boundsMax;

    // range
    std::vector<RangeSpec> ranges;

    // top_hits
    std::size_t from = 0;
    std::vector<SortKey> sort;
    SourceFilter source;
    bool version = false;
    bool seqNoPrimaryTerm = false;

    // filter
    std::shared_ptr<const CompiledQuery> filter;

    bool isMetric() const {
        return kind != AggKind::Terms && kind != AggKind::DateHistogram && kind != AggKind::Histogram &&
               kind != AggKind::Range && kind != AggKind::Filter && kind != AggKind::Missing;
    }
};

// The cluster caps the buckets of one response at search.max_buckets.
constexpr std::size_t kMaxBuckets = 65536;

}  // namespace fakecluster
