#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Aggregations.h"
#include "Call.h"
#include "ClusterState.h"
#include "Query.h"
#include "ScrollRegistry.h"
#include "SearchSlice.h"

namespace fakecluster {

struct SortKey {
    std::string field;  // "_doc" and "_score" included
    bool descending = false;
};

struct SearchRequest {
    CompiledQuery query;
    std::size_t from = 0;
    std::size_t size = 10;
    std::vector<SortKey> sort;
    SourceFilter filter;
    std::optional<std::int64_t> trackTotalUpTo = 10000;  // nullopt: no total; -1: exact
    bool totalAsInt = false;
    std::optional<std::chrono::milliseconds> scroll;
    bool version = false;
    bool seqNoPrimaryTerm = false;
    AggregationList aggregations;
    std::optional<SliceSpec> slice;
};

Outcome<SearchRequest> parseSearchRequest(const Call& call);
// The "sort" and "_source" members of a search body (also inside top_hits).
// The parser's token name for a value's kind ("START_OBJECT", "VALUE_STRING" ...), as the
// server's parse errors name it.
std::string tokenKind(const Json& value);

// What one sort key sorts a document by: the least of its values ascending, the greatest
// descending; nothing when the field holds no number, text or boolean.
using SortValue = std::variant<std::monostate, double, std::string>;
SortValue sortValueOf(const nlohmann::json& source, const SortKey& key);

std::optional<Failure> parseSortSpec(const Json& spec, std::vector<SortKey>& out);
std::optional<Failure> parseSourceSpec(const Json& spec, SourceFilter& filter);
void filterSourceJson(Json& source, const SourceFilter& filter);

struct SearchResult {
    std::vector<std::string> indexNames;
    std::vector<Hit> hits;
    std::vector<std::string> sortValues;  // one JSON array per hit when sorted
    int shards = 0;
    std::string aggregations;  // the reply's "aggregations" object; empty when none were asked for
};

ResolveOptions searchResolveOptions(const Call& call);
Outcome<SearchResult> runSearch(const ClusterState& state, const std::vector<std::string>& indexes,
                                const SearchRequest& request);

struct PageSpec {
    const std::vector<std::string>* indexNames = nullptr;
    const Hit* hits = nullptr;
    const std::string* sortValues = nullptr;  // parallel to hits, or null
    std::size_t count = 0;
    const SourceFilter* filter = nullptr;
    std::size_t total = 0;
    std::optional<std::int64_t> trackTotalUpTo;
    bool totalAsInt = false;
    int shards = 0;
    bool version = false;
    bool seqNoPrimaryTerm = false;
    std::string scrollId;
    long long tookMillis = 0;
    const std::string* aggregations = nullptr;  // JSON object, or null
};
// Built by concatenation: sources go out as the bytes they came in as.
std::string renderSearchPage(const PageSpec& page);

// The cluster wraps per-shard failures of a search this way.
Failure shardFailure(int status, EsError cause, const std::string& index);

}  // namespace fakecluster
