#include "Search.h"

#include <algorithm>
#include <variant>

#include "Mapping.h"
#include "TextLists.h"

namespace fakecluster {

namespace {

constexpr std::size_t kMaxResultWindow = 10000;

std::optional<long long> integerOf(const Json& value) {
    if (value.is_number_integer()) {
        return value.get<long long>();
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        try {
            std::size_t used = 0;
            const long long parsed = std::stoll(text, &used);
            if (used == text.size()) {
                return parsed;
            }
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

std::optional<Failure> parseSortImpl(const Json& spec, std::vector<SortKey>& out) {
    if (spec.is_array()) {
        for (const auto& element : spec) {
            if (auto failure = parseSortImpl(element, out)) {
                return failure;
            }
        }
        return std::nullopt;
    }
    if (spec.is_string()) {
        const std::string field = spec.get<std::string>();
        out.push_back(SortKey{field, field == "_score"});
        return std::nullopt;
    }
    if (spec.is_object()) {
        for (const auto& [field, order] : spec.items()) {
            std::string direction = field == "_score" ? "desc" : "asc";
            if (order.is_string()) {
                direction = order.get<std::string>();
            } else if (order.is_object() && order.contains("order")) {
                direction = scalarText(order["order"]);
            }
            if (direction != "asc" && direction != "desc") {
                return Failure{400, illegalArgument("Unknown SortOrder [" + direction + "]")};
            }
            out.push_back(SortKey{field, direction == "desc"});
        }
        return std::nullopt;
    }
    return Failure{400, EsError{"parsing_exception",
                                "malformed sort format, within the sort array, an object, or "
                                "an actual string are allowed"}};
}

std::optional<Failure> parseSourceImpl(const Json& spec, SourceFilter& filter) {
    auto texts = [](const Json& value) {
        std::vector<std::string> out;
        if (value.is_array()) {
            for (const auto& element : value) {
                out.push_back(scalarText(element));
            }
        } else if (!value.is_null()) {
            out.push_back(scalarText(value));
        }
        return out;
    };
    if (spec.is_boolean()) {
        filter.enabled = spec.get<bool>();
    } else if (spec.is_string() || spec.is_array()) {
        filter.includes = texts(spec);
    } else if (spec.is_object()) {
        for (const auto& [key, value] : spec.items()) {
            if (key == "includes" || key == "include") {
                filter.includes = texts(value);
            } else if (key == "excludes" || key == "exclude") {
                filter.excludes = texts(value);
            } else {
                return Failure{400, parseException("Unknown key for a " + std::string(value.type_name()) +
                                                   " in [" + key + "].")};
            }
        }
    } else {
        return Failure{400,
                       parseException("Expected one of [true, false, string, array, object] for [_source]")};
    }
    return std::nullopt;
}

bool filterSource(Json& node, const SourceFilter& filter, const std::string& prefix) {
    // Returns whether anything of the object is left.
    Json kept = Json::object();
    for (auto& [key, value] : node.items()) {
        const std::string path = prefix.empty() ? key : prefix + "." + key;
        const bool excluded = std::any_of(filter.excludes.begin(), filter.excludes.end(),
                                          [&](const std::string& p) { return globMatch(p, path); });
        if (excluded) {
            continue;
        }
        const bool included =
            filter.includes.empty() ||
            std::any_of(filter.includes.begin(), filter.includes.end(), [&](const std::string& p) {
                return globMatch(p, path) || path.rfind(p + ".", 0) == 0;
            });
        const bool mayHoldIncluded =
            std::any_of(filter.includes.begin(), filter.includes.end(), [&](const std::string& p) {
                return p.rfind(path + ".", 0) == 0 || p.find('*') != std::string::npos;
            });
        if (value.is_object() && (included || mayHoldIncluded)) {
            Json inner = value;
            SourceFilter innerFilter = filter;
            if (included) {
                innerFilter.includes.clear();
            }
            if (filterSource(inner, innerFilter, path) || included) {
                kept[key] = std::move(inner);
            }
        } else if (included) {
            kept[key] = value;
        }
    }
    const bool any = !kept.empty();
    node = std::move(kept);
    return any;
}

std::string sortValueJson(const SortValue& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        return dumpJson(Json(*number == static_cast<double>(static_cast<long long>(*number))
                                 ? Json(static_cast<long long>(*number))
                                 : Json(*number)));
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return jsonQuoted(*text);
    }
    return "null";
}

}  // namespace

std::string tokenKind(const Json& value) {
    if (value.is_object())
        return "START_OBJECT";
    if (value.is_array())
        return "START_ARRAY";
    if (value.is_string())
        return "VALUE_STRING";
    if (value.is_boolean())
        return "VALUE_BOOLEAN";
    if (value.is_null())
        return "VALUE_NULL";
    return "VALUE_NUMBER";
}

SortValue sortValueOf(const nlohmann::json& source, const SortKey& key) {
    std::vector<const nlohmann::json*> values;
    collectValues(source, key.field, values);
    SortValue best;
    for (const auto* value : values) {
        SortValue candidate;
        if (value->is_number()) {
            candidate = value->get<double>();
        } else if (value->is_string()) {
            candidate = value->get<std::string>();
        } else if (value->is_boolean()) {
            candidate = value->get<bool>() ? 1.0 : 0.0;
        } else {
            continue;
        }
        // Several values: ascending sorts by the least, descending by the greatest.
        if (std::holds_alternative<std::monostate>(best) ||
            (candidate.index() == best.index() && (key.descending ? best < candidate : candidate < best))) {
            best = std::move(candidate);
        }
    }
    return best;
}

std::optional<Failure> parseSortSpec(const Json& spec, std::vector<SortKey>& out) {
    return parseSortImpl(spec, out);
}

std::optional<Failure> parseSourceSpec(const Json& spec, SourceFilter& filter) {
    return parseSourceImpl(spec, filter);
}

void filterSourceJson(Json& source, const SourceFilter& filter) {
    if (!filter.enabled) {
        source = Json::object();
    } else if (source.is_object()) {
        filterSource(source, filter, "");
    }
}

Failure shardFailure(int status, EsError cause, const std::string& index) {
    EsError error{"search_phase_execution_exception", "all shards failed"};
    error.extra["phase"] = "query";
    error.extra["grouped"] = true;
    Json failed = Json::object();
    failed["shard"] = 0;
    failed["index"] = index.empty() ? Json(nullptr) : Json(index);
    failed["reason"] = Json::object({{"type", cause.type}, {"reason", cause.reason}});
    error.extra["failed_shards"] = Json::array({failed});
    error.rootCause.push_back(cause);
    return Failure{status, std::move(error).withCause(std::move(cause))};
}

ResolveOptions searchResolveOptions(const Call& call) {
    ResolveOptions options;
    options.forbidClosed = true;
    options.ignoreUnavailable = call.flag("ignore_unavailable");
    options.allowNoIndices = call.paramOr("allow_no_indices", "true") != "false";
    const std::string expand = call.paramOr("expand_wildcards", "open");
    options.expand =
        expand == "all"
            ? Expand::All
            : (expand == "closed" ? Expand::Closed : (expand == "none" ? Expand::None : Expand::Open));
    return options;
}

Outcome<SearchRequest> parseSearchRequest(const Call& call) {
    SearchRequest request;
    Json body = Json::object();
    if (call.hasBody()) {
        JsonParseFailure parseFailure;
        auto parsed = parseJson(call.body, &parseFailure);
        if (!parsed) {
            return Failure{400, jsonParseException(parseFailure.reason)};
        }
        if (!parsed->is_object()) {
            return Failure{400, parseException("request body must be a JSON object")};
        }
        body = std::move(*parsed);
    }
    static const std::vector<std::string> kIgnored = {
        "timeout",   "highlight",       "stored_fields", "docvalue_fields",  "fields",
        "min_score", "post_filter",     "explain",       "track_scores",     "indices_boost",
        "stats",     "terminate_after", "profile",       "runtime_mappings", "script_fields",
        "collapse",  "rescore",         "ext",           "search_after",     "pit",
        "suggest"};
    for (const auto& [key, value] : body.items()) {
        if (key == "query") {
            auto compiled = compileQuery(value, call.body);
            if (auto* failure = std::get_if<Failure>(&compiled)) {
                return *failure;
            }
            request.query = std::move(std::get<CompiledQuery>(compiled));
        } else if (key == "size" || key == "from") {
            const auto number = integerOf(value);
            if (!number) {
                return Failure{400, EsError{"x_content_parse_exception",
                                            "[search] failed to parse field [" + key + "]"}};
            }
            if (*number < 0) {
                return Failure{400, illegalArgument("[" + key + "] parameter cannot be negative, found [" +
                                                    std::to_string(*number) + "]")};
            }
            (key == "size" ? request.size : request.from) = static_cast<std::size_t>(*number);
        } else if (key == "sort") {
            if (auto failure = parseSortSpec(value, request.sort)) {
                return *failure;
            }
        } else if (key == "_source") {
            if (auto failure = parseSourceSpec(value, request.filter)) {
                return *failure;
            }
        } else if (key == "track_total_hits") {
            if (value.is_boolean()) {
                request.trackTotalUpTo = value.get<bool>() ? std::optional<std::int64_t>(-1) : std::nullopt;
            } else if (auto number = integerOf(value)) {
                request.trackTotalUpTo = *number;
            }
        } else if (key == "slice") {
            if (auto failure = parseSliceSpec(value, request.slice)) {
                return *failure;
            }
        } else if (key == "version") {
            request.version = value == true;
        } else if (key == "seq_no_primary_term") {
            request.seqNoPrimaryTerm = value == true;
        } else if (key == "aggs" || key == "aggregations") {
            auto parsedAggs = parseAggregations(value, call.body);
            if (auto* failure = std::get_if<Failure>(&parsedAggs)) {
                return *failure;
            }
            request.aggregations = std::move(std::get<AggregationList>(parsedAggs));
        } else if (std::find(kIgnored.begin(), kIgnored.end(), key) == kIgnored.end()) {
            EsError error{"parsing_exception",
                          "Unknown key for a " + tokenKind(value) + " in [" + key + "]."};
            const auto at = call.body.find(jsonQuoted(key));
            error.extra["line"] = 1;
            error.extra["col"] =
                at == std::string_view::npos ? 1 : static_cast<long long>(at + key.size() + 3);
            return Failure{400, error};
        }
    }
    if (auto q = call.param("q")) {
        std::vector<std::string> fields;
        if (auto df = call.param("df")) {
            fields.push_back(*df);
        }
        auto compiled = compileQueryString(*q, fields);
        if (auto* failure = std::get_if<Failure>(&compiled)) {
            return *failure;
        }
        request.query = std::move(std::get<CompiledQuery>(compiled));
    }
    for (const char* key : {"size", "from"}) {
        if (auto text = call.param(key)) {
            const auto number = integerOf(Json(*text));
            if (!number || *number < 0) {
                return Failure{400, illegalArgument("Failed to parse int parameter [" + std::string(key) +
                                                    "] with value [" + *text + "]")};
            }
            (std::string(key) == "size" ? request.size : request.from) = static_cast<std::size_t>(*number);
        }
    }
    if (auto sort = call.param("sort")) {
        request.sort.clear();
        for (const auto& part : splitCommaList(*sort)) {
            const auto colon = part.rfind(':');
            const bool descending = colon != std::string::npos && part.substr(colon + 1) == "desc";
            request.sort.push_back(
                SortKey{colon == std::string::npos ? part : part.substr(0, colon), descending});
        }
    }
    if (auto source = call.param("_source")) {
        request.filter = SourceFilter{};
        if (*source == "false" || *source == "true") {
            request.filter.enabled = *source == "true";
        } else {
            request.filter.includes = splitCommaList(*source);
        }
    }
    if (auto includes = call.param("_source_includes")) {
        request.filter.includes = splitCommaList(*includes);
    }
    if (auto excludes = call.param("_source_excludes")) {
        request.filter.excludes = splitCommaList(*excludes);
    }
    if (auto track = call.param("track_total_hits")) {
        if (*track == "true" || *track == "false") {
            request.trackTotalUpTo = *track == "true" ? std::optional<std::int64_t>(-1) : std::nullopt;
        } else if (auto number = integerOf(Json(*track))) {
            request.trackTotalUpTo = *number;
        }
    }
    request.totalAsInt = call.flag("rest_total_hits_as_int");
    if (auto scroll = call.param("scroll")) {
        request.scroll = parseTimeValue(*scroll);
        if (!request.scroll) {
            return Failure{400, parseException("failed to parse setting [scroll] with value [" + *scroll +
                                               "] as a time value: unit is missing or unrecognized")};
        }
        if (*request.scroll > std::chrono::hours(24)) {
            return Failure{
                400, illegalArgument("Keep alive for request (" + *scroll +
                                     ") is too large. It must be less than (1d). This limit can be set by "
                                     "changing the [search.max_keep_alive] cluster level setting.")};
        }
        if (request.from > 0) {
            return Failure{400, validationFailed({"using [from] is not allowed in a scroll context"})};
        }
        // A scroll counts every hit, as the cluster does for scroll searches.
        if (request.trackTotalUpTo) {
            request.trackTotalUpTo = -1;
        }
    }
    return request;
}

Outcome<SearchResult> runSearch(const ClusterState& state, const std::vector<std::string>& indexes,
                                const SearchRequest& request) {
    SearchResult result;
    const std::string firstIndex = indexes.empty() ? std::string() : indexes.front();
    if (request.scroll && request.size > kMaxResultWindow) {
        return shardFailure(
            400,
            illegalArgument("Batch size is too large, size must be less than or equal to: [10000] but "
                            "was [" +
                            std::to_string(request.size) +
                            "]. Scroll batch sizes cost as much memory as result windows so they are "
                            "controlled by the [index.max_result_window] index level setting."),
            firstIndex);
    }
    if (!request.scroll && request.from + request.size > kMaxResultWindow) {
        return shardFailure(
            400,
            illegalArgument("Result window is too large, from + size must be less than or equal to: "
                            "[10000] but was [" +
                            std::to_string(request.from + request.size) +
                            "]. See the scroll api for a more efficient way to request large data "
                            "sets. This limit can be set by changing the [index.max_result_window] "
                            "index level setting."),
            firstIndex);
    }
    auto sources = state.indexes.snapshot(indexes);
    for (const auto& key : request.sort) {
        for (const auto& source : sources) {
            if (key.field != "_doc" && key.field != "_score") {
                const std::string type = fieldType(source.mappings, key.field);
                if (type == "text" || type == "match_only_text") {
                    return shardFailure(
                        400,
                        illegalArgument(
                            "Fielddata is disabled on [" + key.field + "] in [" + source.index +
                            "]. Text fields are not optimised for operations that require per-document "
                            "field data like aggregations and sorting, so these operations are disabled "
                            "by default. Please use a keyword field instead."),
                        source.index);
                }
            }
        }
    }
    std::size_t expected = 0;
    for (const auto& source : sources) {
        expected += source.docs.size();
        result.shards += source.shards;
    }
    result.hits.reserve(request.query.matchAll() ? expected : 0);
    for (std::uint32_t i = 0; i < sources.size(); ++i) {
        result.indexNames.push_back(sources[i].index);
        for (auto& doc : sources[i].docs) {
            if ((!request.slice || request.slice->holds(doc->id())) &&
                request.query.matches(*doc, sources[i].mappings)) {
                result.hits.push_back(Hit{std::move(doc), i});
            }
        }
    }
    if (!request.aggregations.empty()) {
        std::vector<AggregationDoc> docs;
        docs.reserve(result.hits.size());
        for (const auto& hit : result.hits) {
            const auto& parsed = hit.doc->parsed();
            if (!parsed.is_discarded()) {
                docs.push_back(AggregationDoc{&parsed, &hit, &sources[hit.source].mappings});
            }
        }
        auto aggregated = runAggregations(request.aggregations, docs, result.indexNames);
        if (auto* failure = std::get_if<Failure>(&aggregated)) {
            return *failure;
        }
        result.aggregations = dumpJson(std::get<Json>(aggregated));
    }
    const bool fieldSort = std::any_of(request.sort.begin(), request.sort.end(), [](const SortKey& key) {
        return key.field != "_doc" && key.field != "_score";
    });
    if (!request.sort.empty()) {
        struct Keyed {
            std::vector<SortValue> values;
            std::size_t position;
        };
        std::vector<Keyed> keyed(result.hits.size());
        for (std::size_t i = 0; i < result.hits.size(); ++i) {
            keyed[i].position = i;
            if (!fieldSort) {
                continue;
            }
            const auto& source = result.hits[i].doc->parsed();
            for (const auto& key : request.sort) {
                keyed[i].values.push_back(
                    key.field == "_doc" || key.field == "_score" ? SortValue{} : sortValueOf(source, key));
            }
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            for (std::size_t k = 0; k < request.sort.size(); ++k) {
                const auto& key = request.sort[k];
                if (key.field == "_doc" || key.field == "_score") {
                    if (key.field == "_doc" && key.descending && a.position != b.position) {
                        return a.position > b.position;
                    }
                    continue;
                }
                const auto& x = a.values[k];
                const auto& y = b.values[k];
                if (x == y) {
                    continue;
                }
                // Missing values go last whatever the order.
                if (std::holds_alternative<std::monostate>(x))
                    return false;
                if (std::holds_alternative<std::monostate>(y))
                    return true;
                return key.descending ? y < x : x < y;
            }
            return false;
        });
        std::vector<Hit> sorted;
        sorted.reserve(keyed.size());
        for (const auto& entry : keyed) {
            sorted.push_back(std::move(result.hits[entry.position]));
            std::string values = "[";
            for (std::size_t k = 0; k < request.sort.size(); ++k) {
                if (k > 0) {
                    values += ',';
                }
                const auto& key = request.sort[k];
                values += key.field == "_doc"     ? std::to_string(entry.position)
                          : key.field == "_score" ? std::string("1.0")
                                                  : sortValueJson(entry.values[k]);
            }
            result.sortValues.push_back(values + "]");
        }
        result.hits = std::move(sorted);
    }
    return result;
}

std::string renderSearchPage(const PageSpec& page) {
    std::size_t estimate = 256;
    for (std::size_t i = 0; i < page.count; ++i) {
        estimate += page.hits[i].doc->text.size() + 96;
    }
    std::string out;
    out.reserve(estimate);
    out += '{';
    if (!page.scrollId.empty()) {
        out += "\"_scroll_id\":";
        out += jsonQuoted(page.scrollId);
        out += ',';
    }
    out += "\"took\":" + std::to_string(page.tookMillis) +
           ",\"timed_out\":false,\"_shards\":{\"total\":" + std::to_string(page.shards) +
           ",\"successful\":" + std::to_string(page.shards) + ",\"skipped\":0,\"failed\":0},\"hits\":{";
    if (page.trackTotalUpTo) {
        const auto limit = *page.trackTotalUpTo;
        const bool capped = limit >= 0 && page.total > static_cast<std::size_t>(limit);
        const std::size_t value = capped ? static_cast<std::size_t>(limit) : page.total;
        if (page.totalAsInt) {
            out += "\"total\":" + std::to_string(value) + ",";
        } else {
            out += "\"total\":{\"value\":" + std::to_string(value) + ",\"relation\":\"" +
                   (capped ? "gte" : "eq") + "\"},";
        }
    }
    const bool sorted = page.sortValues != nullptr;
    out += page.count > 0 && !sorted ? "\"max_score\":1.0,\"hits\":[" : "\"max_score\":null,\"hits\":[";
    for (std::size_t i = 0; i < page.count; ++i) {
        const Hit& hit = page.hits[i];
        if (i > 0) {
            out += ',';
        }
        out += "{\"_index\":\"";
        appendEscaped(out, (*page.indexNames)[hit.source]);
        out += "\",\"_id\":\"";
        appendEscaped(out, hit.doc->id());
        out += '"';
        if (page.version) {
            out += ",\"_version\":" + std::to_string(hit.doc->version);
        }
        if (page.seqNoPrimaryTerm) {
            out += ",\"_seq_no\":" + std::to_string(hit.doc->seqNo) + ",\"_primary_term\":1";
        }
        out += sorted ? ",\"_score\":null" : ",\"_score\":1.0";
        if (page.filter->passesThrough()) {
            out += ",\"_source\":";
            out += hit.doc->source();
        } else if (page.filter->enabled) {
            auto source = Json::parse(hit.doc->source(), nullptr, false);
            if (!source.is_discarded() && source.is_object()) {
                filterSource(source, *page.filter, "");
                out += ",\"_source\":";
                out += dumpJson(source);
            }
        }
        if (sorted) {
            out += ",\"sort\":";
            out += page.sortValues[i];
        }
        out += '}';
    }
    out += "]}";
    if (page.aggregations != nullptr && !page.aggregations->empty()) {
        out += ",\"aggregations\":";
        out += *page.aggregations;
    }
    out += '}';
    return out;
}

}  // namespace fakecluster
