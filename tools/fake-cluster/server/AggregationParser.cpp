#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "AggregationNode.h"
#include "DateValues.h"

namespace fakecluster {

namespace {

struct KindName {
    const char* name;
    AggKind kind;
};

// clang-format off
// One row per aggregation type: a table reads better than formatted pairs.
constexpr KindName kKinds[] = {
    {"terms", AggKind::Terms}, {"date_histogram", AggKind::DateHistogram},
    {"histogram", AggKind::Histogram}, {"range", AggKind::Range}, {"avg", AggKind::Avg},
    {"sum", AggKind::Sum}, {"min", AggKind::Min}, {"max", AggKind::Max},
    {"cardinality", AggKind::Cardinality}, {"value_count", AggKind::ValueCount},
    {"stats", AggKind::Stats}, {"top_hits", AggKind::TopHits}, {"filter", AggKind::Filter},
    {"missing", AggKind::Missing},
};
// clang-format on

// Aggregation types the cluster has that this one does not model.
constexpr const char* kKnownElsewhere[] = {"date_range",
                                           "ip_range",
                                           "filters",
                                           "global",
                                           "nested",
                                           "reverse_nested",
                                           "significant_terms",
                                           "rare_terms",
                                           "composite",
                                           "multi_terms",
                                           "auto_date_histogram",
                                           "variable_width_histogram",
                                           "sampler",
                                           "diversified_sampler",
                                           "geo_distance",
                                           "geohash_grid",
                                           "geotile_grid",
                                           "extended_stats",
                                           "percentiles",
                                           "percentile_ranks",
                                           "median_absolute_deviation",
                                           "weighted_avg",
                                           "scripted_metric",
                                           "geo_bounds",
                                           "geo_centroid",
                                           "string_stats",
                                           "boxplot",
                                           "t_test",
                                           "matrix_stats",
                                           "rate",
                                           "top_metrics",
                                           "adjacency_matrix",
                                           "avg_bucket",
                                           "sum_bucket",
                                           "max_bucket",
                                           "min_bucket",
                                           "stats_bucket",
                                           "bucket_script",
                                           "bucket_selector",
                                           "bucket_sort",
                                           "cumulative_sum",
                                           "derivative",
                                           "moving_fn",
                                           "serial_diff",
                                           "children",
                                           "parent",
                                           "significant_text"};

Failure parsingAt(std::string type, std::string reason, std::string_view body, std::string_view near) {
    EsError error{std::move(type), std::move(reason)};
    const auto at = near.empty() ? std::string_view::npos : body.find(near);
    error.extra["line"] = 1;
    error.extra["col"] = at == std::string_view::npos ? 1 : static_cast<long long>(at + near.size());
    return Failure{400, error};
}

std::optional<double> numberOf(const Json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        if (!text.empty() && end == text.c_str() + text.size() && std::isfinite(parsed)) {
            return parsed;
        }
        if (auto date = parseDateText(text)) {
            return static_cast<double>(*date);
        }
    }
    return std::nullopt;
}

std::optional<CalendarUnit> calendarUnit(const std::string& text) {
    // clang-format off
    static const std::pair<const char*, CalendarUnit> kUnits[] = {
        {"minute", CalendarUnit::Minute}, {"1m", CalendarUnit::Minute}, {"hour", CalendarUnit::Hour},
        {"1h", CalendarUnit::Hour}, {"day", CalendarUnit::Day}, {"1d", CalendarUnit::Day},
        {"week", CalendarUnit::Week}, {"1w", CalendarUnit::Week}, {"month", CalendarUnit::Month},
        {"1M", CalendarUnit::Month}, {"quarter", CalendarUnit::Quarter}, {"1q", CalendarUnit::Quarter},
        {"year", CalendarUnit::Year}, {"1y", CalendarUnit::Year}};
    // clang-format on
    for (const auto& [name, unit] : kUnits) {
        if (text == name) {
            return unit;
        }
    }
    return std::nullopt;
}

// "+6h", "-1d", "30m": an offset of a date histogram.
std::optional<std::int64_t> signedTimeValue(std::string text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    const auto value = parseTimeValue(text);
    if (!value) {
        return std::nullopt;
    }
    return negative ? -value->count() : value->count();
}

class Parser {
public:
    explicit Parser(std::string_view body) : body_(body) {}

    Outcome<AggregationList> list(const Json& spec, const std::string& where) {
        if (!spec.is_object()) {
            return parsingAt("parsing_exception",
                             "Unexpected token " + tokenKind(spec) + " in [" + where + "].", body_, "");
        }
        AggregationList out;
        for (const auto& [name, definition] : spec.items()) {
            auto node = one(name, definition);
            if (auto* failure = std::get_if<Failure>(&node)) {
                return *failure;
            }
            out.push_back(std::move(std::get<std::shared_ptr<const AggregationNode>>(node)));
        }
        return out;
    }

private:
    Outcome<std::shared_ptr<const AggregationNode>> one(const std::string& name, const Json& definition) {
        if (name.find_first_of("[]>") != std::string::npos) {
            return parsingAt("parsing_exception",
                             "Invalid aggregation name [" + name +
                                 "]. Aggregation names can contain any character except '[', ']', and '>'",
                             body_, jsonQuoted(name));
        }
        if (!definition.is_object()) {
            return parsingAt("parsing_exception",
                             "Aggregation definition for [" + name + " starts with a [" +
                                 tokenKind(definition) + "], expected a [START_OBJECT].",
                             body_, jsonQuoted(name));
        }
        auto node = std::make_shared<AggregationNode>();
        node->name = name;
        const Json* spec = nullptr;
        for (const auto& [key, value] : definition.items()) {
            if (key == "aggs" || key == "aggregations") {
                auto children = list(value, key);
                if (auto* failure = std::get_if<Failure>(&children)) {
                    return *failure;
                }
                node->children = std::move(std::get<AggregationList>(children));
            } else if (key == "meta") {
                if (!value.is_object()) {
                    return parsingAt("parsing_exception",
                                     "Expected [START_OBJECT] under [meta], but got a [" + tokenKind(value) +
                                         "] in [" + name + "]",
                                     body_, "\"meta\"");
                }
                node->meta = value;
            } else if (spec != nullptr) {
                return parsingAt("parsing_exception",
                                 "Found two aggregation type definitions in [" + name + "]: [" + node->type +
                                     "] and [" + key + "]",
                                 body_, jsonQuoted(key));
            } else {
                node->type = key;
                spec = &value;
            }
        }
        if (spec == nullptr) {
            return parsingAt("parsing_exception", "Missing definition for aggregation [" + name + "]", body_,
                             jsonQuoted(name));
        }
        const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                       [&](const KindName& k) { return node->type == k.name; });
        if (kind == std::end(kKinds)) {
            if (std::find(std::begin(kKnownElsewhere), std::end(kKnownElsewhere), node->type) !=
                std::end(kKnownElsewhere)) {
                return Failure{400, illegalArgument("the [" + node->type +
                                                    "] aggregation is not supported by this test cluster")};
            }
            auto failure =
                parsingAt("x_content_parse_exception", "unknown aggregation type [" + node->type + "]", body_,
                          jsonQuoted(node->type));
            failure.error.reason = "[1:" + std::to_string(failure.error.extra["col"].get<long long>()) +
                                   "] " + failure.error.reason;
            return failure;
        }
        node->kind = kind->kind;
        if (!spec->is_object()) {
            return parsingAt("parsing_exception",
                             "Expected [START_OBJECT] under [" + node->type + "], but got a [" +
                                 tokenKind(*spec) + "] in [" + name + "]",
                             body_, jsonQuoted(node->type));
        }
        if (auto failure = details(*node, *spec)) {
            return *failure;
        }
        if (node->isMetric() && !node->children.empty()) {
            return Failure{400, EsError{"aggregation_initialization_exception",
                                        "Aggregator [" + name + "] of type [" + node->type +
                                            "] cannot accept sub-aggregations"}};
        }
        return std::shared_ptr<const AggregationNode>(std::move(node));
    }

    std::optional<Failure> unknownField(const AggregationNode& node, const std::string& key) {
        auto failure = parsingAt("x_content_parse_exception", "", body_, jsonQuoted(key));
        failure.error.reason = "[1:" + std::to_string(failure.error.extra["col"].get<long long>()) + "] [" +
                               node.type + "] unknown field [" + key + "]";
        return failure;
    }

    static bool among(const std::string& key, std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return key == n; });
    }

    std::optional<Failure> details(AggregationNode& node, const Json& spec) {
        if (node.kind == AggKind::Filter) {
            auto compiled = compileQuery(spec, body_);
            if (auto* failure = std::get_if<Failure>(&compiled)) {
                return *failure;
            }
            node.filter = std::make_shared<const CompiledQuery>(std::move(std::get<CompiledQuery>(compiled)));
            return std::nullopt;
        }
        if (node.kind == AggKind::TopHits) {
            return topHits(node, spec);
        }
        bool intervalGiven = false;
        if (node.kind == AggKind::Histogram || node.kind == AggKind::DateHistogram) {
            node.minDocCount = 0;  // histograms show their empty buckets unless asked not to
        }
        for (const auto& [key, value] : spec.items()) {
            if (key == "field") {
                node.field = scalarText(value);
            } else if (key == "script") {
                return Failure{400, illegalArgument("scripts in aggregations are not supported by this test "
                                                    "cluster; aggregate on a [field]")};
            } else if (key == "missing" && node.kind != AggKind::Missing) {
                node.missing = nlohmann::json::parse(value.dump());
            } else if (key == "format" && node.kind != AggKind::Missing) {
                node.format = scalarText(value);
            } else if (node.kind == AggKind::Terms && among(key, {"size", "min_doc_count"})) {
                const auto number = numberOf(value);
                if (!number || *number < (key == "size" ? 1 : 0)) {
                    return Failure{400,
                                   illegalArgument("[" + key + "] must be greater than " +
                                                   (key == "size" ? "0" : "or equal to 0") + ". Found [" +
                                                   scalarText(value) + "] in [" + node.name + "]")};
                }
                if (key == "size") {
                    node.size = static_cast<std::size_t>(std::min(*number, 1e9));
                } else {
                    node.minDocCount = static_cast<std::int64_t>(std::min(*number, 1e18));
                }
            } else if ((node.kind == AggKind::Terms || node.kind == AggKind::Histogram ||
                        node.kind == AggKind::DateHistogram) &&
                       key == "order") {
                if (auto failure = order(node, value)) {
                    return failure;
                }
            } else if ((node.kind == AggKind::Histogram || node.kind == AggKind::DateHistogram) &&
                       among(key, {"min_doc_count", "keyed", "extended_bounds", "hard_bounds", "offset"})) {
                if (auto failure = histogramOption(node, key, value)) {
                    return failure;
                }
            } else if (node.kind == AggKind::Histogram && key == "interval") {
                node.interval = numberOf(value).value_or(0);
                intervalGiven = true;
            } else if (node.kind == AggKind::DateHistogram &&
                       among(key, {"calendar_interval", "fixed_interval", "time_zone"})) {
                if (auto failure = dateOption(node, key, scalarText(value), intervalGiven)) {
                    return failure;
                }
            } else if (node.kind == AggKind::Range && key == "ranges") {
                if (auto failure = ranges(node, value)) {
                    return failure;
                }
            } else if (node.kind == AggKind::Range && key == "keyed") {
                node.keyed = value == true;
            } else if (among(key, {"shard_size", "shard_min_doc_count", "include", "exclude",
                                   "execution_hint", "collect_mode", "show_term_doc_count_error",
                                   "value_type", "precision_threshold"})) {
                continue;  // tuning of the real cluster; results here are exact anyway
            } else {
                return unknownField(node, key);
            }
        }
        if (node.field.empty()) {
            return Failure{400, illegalArgument("Required one of fields [field, script], but none were "
                                                "specified. ")};
        }
        if (node.kind == AggKind::Histogram && (!intervalGiven || !(node.interval > 0))) {
            return Failure{
                400, illegalArgument("[interval] must be >0 for histogram aggregation [" + node.name + "]")};
        }
        if (node.kind == AggKind::DateHistogram && !intervalGiven) {
            return Failure{400,
                           illegalArgument("Invalid interval specified, must be non-null and non-empty")};
        }
        if (node.kind == AggKind::Range && node.ranges.empty()) {
            return Failure{400,
                           illegalArgument("No [ranges] specified for the [" + node.name + "] aggregation")};
        }
        if ((node.kind == AggKind::Histogram || node.kind == AggKind::DateHistogram) && node.order.empty()) {
            node.order.push_back(BucketOrder{"_key", false});
        }
        if (node.kind == AggKind::Terms && node.order.empty()) {
            node.order.push_back(BucketOrder{"_count", true});
        }
        for (const auto& order : node.order) {
            const std::string child = order.key.substr(0, order.key.find('.'));
            if (order.key != "_count" && order.key != "_key" &&
                std::none_of(node.children.begin(), node.children.end(),
                             [&](const auto& c) { return c->name == child && c->isMetric(); })) {
                return Failure{400, EsError{"aggregation_execution_exception",
                                            "Invalid aggregation order path [" + order.key +
                                                "]. The provided aggregation [" + child +
                                                "] either does not exist, or is a pipeline aggregation and "
                                                "cannot be used to sort the buckets."}};
            }
        }
        return std::nullopt;
    }

    std::optional<Failure> order(AggregationNode& node, const Json& value) {
        const auto add = [&](const Json& entry) -> std::optional<Failure> {
            if (!entry.is_object()) {
                return parsingAt("parsing_exception",
                                 "Order elements must be of type object in [" + node.name +
                                     "] found token of type [" + tokenKind(entry) + "].",
                                 body_, "\"order\"");
            }
            for (const auto& [key, direction] : entry.items()) {
                const std::string text = scalarText(direction);
                if (text != "asc" && text != "desc") {
                    return parsingAt(
                        "parsing_exception",
                        "Unknown order direction [" + text + "] in terms aggregation [" + node.name + "]",
                        body_, jsonQuoted(key));
                }
                node.order.push_back(BucketOrder{key == "_term" ? "_key" : key, text == "desc"});
            }
            return std::nullopt;
        };
        if (value.is_array()) {
            for (const auto& entry : value) {
                if (auto failure = add(entry)) {
                    return failure;
                }
            }
            return std::nullopt;
        }
        return add(value);
    }

    std::optional<Failure> histogramOption(AggregationNode& node, const std::string& key, const Json& value) {
        if (key == "min_doc_count") {
            node.minDocCount = static_cast<std::int64_t>(std::max(0.0, numberOf(value).value_or(0)));
        } else if (key == "keyed") {
            node.keyed = value == true;
        } else if (key == "offset") {
            if (node.kind == AggKind::Histogram) {
                node.offset = numberOf(value).value_or(0);
            } else if (auto millis = value.is_number()
                                         ? std::optional<std::int64_t>(value.get<std::int64_t>())
                                         : signedTimeValue(scalarText(value))) {
                node.offsetMillis = *millis;
            } else {
                return Failure{
                    400,
                    parseException("failed to parse setting [date_histogram.offset] with value [" +
                                   scalarText(value) + "] as a time value: unit is missing or unrecognized")};
            }
        } else if (value.is_object()) {
            // extended_bounds widens the filled range; hard_bounds is not modelled.
            if (key == "extended_bounds") {
                // Dates past any calendar are dropped rather than carried into the bucket arithmetic.
                const auto bound = [&](const char* member) -> std::optional<double> {
                    const auto number = value.contains(member) ? numberOf(value[member]) : std::nullopt;
                    if (number && node.kind == AggKind::DateHistogram && !(std::fabs(*number) <= 8.64e15)) {
                        return std::nullopt;
                    }
                    return number;
                };
                node.boundsMin = bound("min");
                node.boundsMax = bound("max");
            }
        }
        return std::nullopt;
    }

    std::optional<Failure> dateOption(AggregationNode& node, const std::string& key, const std::string& text,
                                      bool& intervalGiven) {
        if (key == "time_zone") {
            const auto zone = parseZoneOffsetMillis(text);
            if (!zone) {
                return Failure{400,
                               illegalArgument(text.find('/') != std::string::npos
                                                   ? "the time zone [" + text +
                                                         "] is not supported by this test cluster; give "
                                                         "an offset such as [+08:00]"
                                                   : "Invalid ID for ZoneOffset, invalid format: " + text)};
            }
            node.zoneMillis = *zone;
            return std::nullopt;
        }
        if (intervalGiven) {
            return Failure{
                400, illegalArgument("Cannot use [" + key + "] with [" +
                                     (key == "fixed_interval" ? "calendar_interval" : "fixed_interval") +
                                     "] configuration option.")};
        }
        intervalGiven = true;
        if (key == "calendar_interval") {
            const auto unit = calendarUnit(text);
            if (!unit) {
                return Failure{400, illegalArgument("The supplied interval [" + text +
                                                    "] could not be parsed as a calendar interval.")};
            }
            node.unit = *unit;
            return std::nullopt;
        }
        const auto fixed = parseTimeValue(text);
        if (!fixed || fixed->count() <= 0) {
            return Failure{400, parseException("failed to parse setting [date_histogram.fixedInterval] with "
                                               "value [" +
                                               text + "] as a time value: unit is missing or unrecognized")};
        }
        node.fixedMillis = fixed->count();
        return std::nullopt;
    }

    std::optional<Failure> ranges(AggregationNode& node, const Json& value) {
        if (!value.is_array()) {
            return parsingAt("parsing_exception", "[ranges] must be an array in [" + node.name + "]", body_,
                             "\"ranges\"");
        }
        for (const auto& entry : value) {
            if (!entry.is_object()) {
                return parsingAt("parsing_exception", "[range] ranges must be objects", body_, "\"ranges\"");
            }
            RangeSpec range;
            for (const auto& [key, bound] : entry.items()) {
                if ((key == "from" || key == "to") && !bound.is_null()) {
                    const auto number = numberOf(bound);
                    if (!number) {
                        return Failure{400, EsError{"number_format_exception",
                                                    "For input string: " + jsonQuoted(scalarText(bound))}};
                    }
                    (key == "from" ? range.from : range.to) = *number;
                } else if (key == "key") {
                    range.key = scalarText(bound);
                } else if (key != "from" && key != "to") {
                    return unknownField(node, key);
                }
            }
            node.ranges.push_back(std::move(range));
        }
        return std::nullopt;
    }

    std::optional<Failure> topHits(AggregationNode& node, const Json& spec) {
        node.size = 3;
        for (const auto& [key, value] : spec.items()) {
            if (key == "size" || key == "from") {
                const auto number = numberOf(value);
                if (!number || *number < 0) {
                    return Failure{400,
                                   illegalArgument("[" + key + "] parameter cannot be negative, found [" +
                                                   scalarText(value) + "]")};
                }
                (key == "size" ? node.size : node.from) = static_cast<std::size_t>(*number);
            } else if (key == "sort") {
                if (auto failure = parseSortSpec(value, node.sort)) {
                    return failure;
                }
            } else if (key == "_source") {
                if (auto failure = parseSourceSpec(value, node.source)) {
                    return failure;
                }
            } else if (key == "version") {
                node.version = value == true;
            } else if (key == "seq_no_primary_term") {
                node.seqNoPrimaryTerm = value == true;
            } else if (!among(key, {"explain", "highlight", "stored_fields", "docvalue_fields", "fields",
                                    "script_fields", "track_scores"})) {
                return unknownField(node, key);
            }
        }
        if (node.from + node.size > 100) {
            return Failure{
                400,
                illegalArgument("Top hits result window is too large, the top hits aggregator [" + node.name +
                                "]'s from + size must be less than or equal to: [100] but was [" +
                                std::to_string(node.from + node.size) +
                                "]. This limit can be set by changing the "
                                "[index.max_inner_result_window] index level setting.")};
        }
        return std::nullopt;
    }

    std::string_view body_;
};

}  // namespace

Outcome<AggregationList> parseAggregations(const Json& spec, std::string_view body) {
    return Parser(body).list(spec, "aggs");
}

}  // namespace fakecluster
