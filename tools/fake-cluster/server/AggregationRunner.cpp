#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <variant>

#include "AggregationNode.h"
#include "DateValues.h"
#include "Mapping.h"

namespace fakecluster {

namespace {

using Docs = std::vector<AggregationDoc>;
using Values = std::vector<const nlohmann::json*>;

// Thrown inside the runner only; runAggregations turns it back into a value.
struct Refused {
    Failure failure;
};

bool isFloatType(const std::string& t) {
    return t == "double" || t == "float" || t == "half_float" || t == "scaled_float";
}
bool isNumericType(const std::string& t) {
    return isFloatType(t) || t == "long" || t == "integer" || t == "short" || t == "byte" ||
           t == "unsigned_long" || t == "boolean";
}
bool isDateType(const std::string& t) {
    return t == "date" || t == "date_nanos";
}
bool isTextType(const std::string& t) {
    return t == "text" || t == "match_only_text";
}

// Where a field's values are read in the source, and its mapped type ("" when unmapped). A multi-field
// ("name.keyword") reads the value of the field it belongs to.
struct FieldSource {
    std::string path;
    std::string type;
};

FieldSource fieldSourceOf(const Json& mappings, const std::string& field) {
    FieldSource out{field, fieldType(mappings, field)};
    const auto dot = field.rfind('.');
    if (dot == std::string::npos) {
        return out;
    }
    const std::string parent = field.substr(0, dot);
    const std::string parentType = fieldType(mappings, parent);
    if (!out.type.empty() && !parentType.empty() && parentType != "object" && parentType != "nested") {
        out.path = parent;
    } else if (out.type.empty() && parentType.empty() && field.substr(dot + 1) == "keyword") {
        // Documents seeded unchecked carry no mapping; read them as dynamic mapping would have mapped them.
        out.path = parent;
        out.type = "keyword";
    }
    return out;
}

std::string javaDouble(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e7) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value);
        return text;
    }
    return dumpJson(Json(value));
}

Json numberJson(double value, bool integral) {
    if (integral && std::fabs(value) < 9e15) {
        return Json(static_cast<std::int64_t>(value));
    }
    return Json(value);
}

// A date in milliseconds as text; a figure past any calendar (a sum of dates, say) stays a number.
std::string dateText(double millis, const std::string& format, std::int64_t zoneMillis) {
    if (!(std::fabs(millis) <= 8.64e15)) {
        return javaDouble(millis);
    }
    return formatDate(static_cast<std::int64_t>(millis), format, zoneMillis);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A bucket key of terms and cardinality: numbers before texts, each in natural order.
struct TermKey {
    int rank = 0;  // 0 number, 1 text
    double number = 0;
    std::string text;
    bool operator<(const TermKey& other) const {
        if (rank != other.rank) {
            return rank < other.rank;
        }
        return rank == 0 ? number < other.number : text < other.text;
    }
    bool operator==(const TermKey& other) const { return !(*this < other) && !(other < *this); }
};

class Runner {
public:
    explicit Runner(const std::vector<std::string>& indexNames) : indexNames_(indexNames) {}

    Json run(const AggregationList& list, const Docs& docs) {
        Json out = Json::object();
        for (const auto& node : list) {
            out[node->name] = one(*node, docs);
        }
        return out;
    }

private:
    Json one(const AggregationNode& node, const Docs& docs) {
        Json out = Json::object();
        if (!node.meta.is_null()) {
            out["meta"] = node.meta;
        }
        switch (node.kind) {
            case AggKind::Terms:
                terms(node, docs, out);
                break;
            case AggKind::Histogram:
            case AggKind::DateHistogram:
                histogram(node, docs, out);
                break;
            case AggKind::Range:
                range(node, docs, out);
                break;
            case AggKind::TopHits:
                topHits(node, docs, out);
                break;
            case AggKind::Filter:
            case AggKind::Missing:
                single(node, docs, out);
                break;
            default:
                metric(node, docs, out);
        }
        return out;
    }

    const std::string& indexOf(const AggregationDoc& doc) const {
        static const std::string kNone;
        return doc.hit != nullptr && doc.hit->source < indexNames_.size() ? indexNames_[doc.hit->source]
                                                                          : kNone;
    }

    // The field's values in one document, after the type check the cluster makes on each shard.
    Values values(const AggregationNode& node, const AggregationDoc& doc, bool& date,
                  bool* floating = nullptr) {
        const auto key = std::make_pair(doc.mappings, node.field);
        auto cached = sources_.find(key);
        if (cached == sources_.end()) {
            cached = sources_.emplace(key, fieldSourceOf(*doc.mappings, node.field)).first;
            check(node, cached->second.type, indexOf(doc));
        }
        const FieldSource& source = cached->second;
        date = isDateType(source.type);
        if (floating != nullptr) {
            *floating = isFloatType(source.type);
        }
        Values out;
        collectValues(*doc.source, source.path, out);
        std::erase_if(out, [](const nlohmann::json* v) { return v->is_null() || v->is_object(); });
        if (out.empty() && node.missing) {
            out.push_back(&*node.missing);
        }
        return out;
    }

    void check(const AggregationNode& node, const std::string& type, const std::string& index) {
        if (type.empty()) {
            return;  // unmapped here: read leniently
        }
        const bool byValue = node.kind == AggKind::Terms || node.kind == AggKind::Cardinality ||
                             node.kind == AggKind::ValueCount || node.kind == AggKind::Missing;
        if (isTextType(type) && byValue) {
            throw Refused{shardFailure(
                400,
                illegalArgument(
                    "Fielddata is disabled on [" + node.field + "] in [" + index +
                    "]. Text fields are not optimised for operations that require per-document "
                    "field data like aggregations and sorting, so these operations are disabled by "
                    "default. Please use a keyword field instead. Alternatively, set fielddata=true "
                    "on [" +
                    node.field +
                    "] in order to load field data by uninverting the inverted index. Note that "
                    "this can use significant memory."),
                index)};
        }
        const bool numeric = isNumericType(type) || isDateType(type);
        if (!byValue && (!numeric || (node.kind == AggKind::DateHistogram && type == "boolean"))) {
            throw Refused{
                shardFailure(400,
                             illegalArgument("Field [" + node.field + "] of type [" + type +
                                             "] is not supported for aggregation [" + node.type + "]"),
                             index)};
        }
    }

    static std::optional<double> numeric(const nlohmann::json& value, bool date, bool& sawDate) {
        if (value.is_number()) {
            return value.get<double>();
        }
        if (value.is_boolean()) {
            return value.get<bool>() ? 1.0 : 0.0;
        }
        if (!value.is_string()) {
            return std::nullopt;
        }
        const auto& text = value.get_ref<const std::string&>();
        if (!date) {
            char* end = nullptr;
            const double parsed = std::strtod(text.c_str(), &end);
            if (!text.empty() && end == text.c_str() + text.size() && std::isfinite(parsed)) {
                return parsed;
            }
        }
        if (auto millis = parseDateText(text)) {
            sawDate = true;
            return static_cast<double>(*millis);
        }
        return std::nullopt;
    }

    Json runChildren(const AggregationNode& node, const Docs& docs, Json bucket) {
        Json results = run(node.children, docs);
        for (auto& [name, result] : results.items()) {
            bucket[name] = std::move(result);
        }
        return bucket;
    }

    void countBuckets(std::size_t more) {
        buckets_ += more;
        if (buckets_ > kMaxBuckets) {
            EsError error{
                "too_many_buckets_exception",
                "Trying to create too many buckets. Must be less than or equal to: [" +
                    std::to_string(kMaxBuckets) +
                    "] but this number of buckets was exceeded. This limit can be set by changing the "
                    "[search.max_buckets] cluster level setting."};
            error.extra["max_buckets"] = kMaxBuckets;
            throw Refused{Failure{400, std::move(error)}};
        }
    }

    // Compares two buckets by the request's order, then by key.
    static bool before(const AggregationNode& node, const Json& a, const Json& b, const TermKey* ka,
                       const TermKey* kb) {
        for (const auto& order : node.order) {
            int sign = 0;
            if (order.key == "_count") {
                const auto x = a["doc_count"].get<std::int64_t>();
                const auto y = b["doc_count"].get<std::int64_t>();
                sign = x < y ? -1 : (y < x ? 1 : 0);
            } else if (order.key == "_key") {
                if (ka != nullptr) {
                    sign = *ka < *kb ? -1 : (*kb < *ka ? 1 : 0);
                } else {
                    const double x = a["key"].get<double>();
                    const double y = b["key"].get<double>();
                    sign = x < y ? -1 : (y < x ? 1 : 0);
                }
            } else {
                const auto dot = order.key.find('.');
                const std::string child = order.key.substr(0, dot);
                const std::string member = dot == std::string::npos ? "value" : order.key.substr(dot + 1);
                const Json& x = a[child].contains(member) ? a[child][member] : Json();
                const Json& y = b[child].contains(member) ? b[child][member] : Json();
                if (x.is_number() && y.is_number()) {
                    sign =
                        x.get<double>() < y.get<double>() ? -1 : (y.get<double>() < x.get<double>() ? 1 : 0);
                } else if (x.is_number() != y.is_number()) {
                    return x.is_number();  // a bucket without a value goes last
                }
            }
            if (sign != 0) {
                return order.descending ? sign > 0 : sign < 0;
            }
        }
        if (ka != nullptr) {
            return *ka < *kb;
        }
        return false;
    }

    void terms(const AggregationNode& node, const Docs& docs, Json& out) {
        struct Entry {
            Json key;
            Json keyAsString;
            Docs docs;
        };
        std::map<TermKey, Entry> entries;
        for (const auto& doc : docs) {
            bool date = false;
            bool floating = false;
            std::vector<TermKey> seen;
            for (const auto* value : values(node, doc, date, &floating)) {
                TermKey key;
                Json keyJson;
                Json keyText;
                if (value->is_string() && !date) {
                    key = TermKey{1, 0, value->get<std::string>()};
                    keyJson = key.text;
                } else {
                    bool sawDate = false;
                    const auto number = numeric(*value, date, sawDate);
                    if (!number) {
                        continue;
                    }
                    key = TermKey{0, *number, {}};
                    const bool integral = !floating && (!value->is_number_float() || date);
                    keyJson = numberJson(*number, integral);
                    if (value->is_boolean()) {
                        keyText = value->get<bool>() ? "true" : "false";
                    } else if (date || sawDate) {
                        keyText = dateText(*number, node.format, 0);
                    }
                }
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
                    continue;
                }
                seen.push_back(key);
                auto& entry = entries[key];
                if (entry.docs.empty()) {
                    entry.key = std::move(keyJson);
                    entry.keyAsString = std::move(keyText);
                }
                entry.docs.push_back(doc);
            }
        }
        countBuckets(std::min(entries.size(), node.size));
        std::vector<std::pair<const TermKey*, Json>> buckets;
        for (auto& [key, entry] : entries) {
            if (static_cast<std::int64_t>(entry.docs.size()) < node.minDocCount) {
                continue;
            }
            Json bucket = Json::object();
            bucket["key"] = entry.key;
            if (!entry.keyAsString.is_null()) {
                bucket["key_as_string"] = entry.keyAsString;
            }
            bucket["doc_count"] = entry.docs.size();
            buckets.emplace_back(&key, runChildren(node, entry.docs, std::move(bucket)));
        }
        std::stable_sort(buckets.begin(), buckets.end(), [&](const auto& a, const auto& b) {
            return before(node, a.second, b.second, a.first, b.first);
        });
        std::int64_t other = 0;
        Json list = Json::array();
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            if (i < node.size) {
                list.push_back(std::move(buckets[i].second));
            } else {
                other += buckets[i].second["doc_count"].get<std::int64_t>();
            }
        }
        out["doc_count_error_upper_bound"] = 0;
        out["sum_other_doc_count"] = other;
        out["buckets"] = std::move(list);
    }

    // The key of the bucket holding `value`, and the key after a given one.
    std::int64_t dateKey(const AggregationNode& node, std::int64_t utc) const {
        const std::int64_t shifted = utc + node.zoneMillis - node.offsetMillis;
        std::int64_t local = 0;
        if (node.unit == CalendarUnit::None) {
            local = floorDiv(shifted, node.fixedMillis) * node.fixedMillis;
        } else {
            static constexpr std::int64_t kUnitMillis[] = {0, 60000, 3600000, kMillisPerDay};
            const auto unit = static_cast<std::size_t>(node.unit);
            if (unit <= 3) {
                local = floorDiv(shifted, kUnitMillis[unit]) * kUnitMillis[unit];
            } else {
                const std::int64_t days = floorDiv(shifted, kMillisPerDay);
                std::int64_t first = days;
                if (node.unit == CalendarUnit::Week) {
                    first =
                        days - ((days % 7 + 7 + 3) % 7);  // the epoch was a Thursday; weeks start on Monday
                } else {
                    const CivilDate date = civilFromDays(days);
                    const int month = node.unit == CalendarUnit::Month     ? date.month
                                      : node.unit == CalendarUnit::Quarter ? (date.month - 1) / 3 * 3 + 1
                                                                           : 1;
                    first = daysFromCivil(date.year, month, 1);
                }
                local = first * kMillisPerDay;
            }
        }
        return local + node.offsetMillis - node.zoneMillis;
    }

    std::int64_t nextDateKey(const AggregationNode& node, std::int64_t key) const {
        static constexpr std::int64_t kLongest[] = {0,
                                                    60000,
                                                    3600000,
                                                    kMillisPerDay,
                                                    7 * kMillisPerDay,
                                                    32 * kMillisPerDay,
                                                    93 * kMillisPerDay,
                                                    366 * kMillisPerDay};
        const std::int64_t step = node.unit == CalendarUnit::None
                                      ? node.fixedMillis
                                      : kLongest[static_cast<std::size_t>(node.unit)];
        return dateKey(node, key + step);
    }

    void histogram(const AggregationNode& node, const Docs& docs, Json& out) {
        const bool dates = node.kind == AggKind::DateHistogram;
        std::map<double, Docs> groups;
        for (const auto& doc : docs) {
            bool date = false;
            std::vector<double> seen;
            for (const auto* value : values(node, doc, date)) {
                double key = 0;
                if (dates) {
                    const auto millis = parseDateMillis(*value);
                    if (!millis) {
                        continue;
                    }
                    key = static_cast<double>(dateKey(node, *millis));
                } else {
                    bool sawDate = false;
                    const auto number = numeric(*value, date, sawDate);
                    if (!number) {
                        continue;
                    }
                    key = std::floor((*number - node.offset) / node.interval) * node.interval + node.offset;
                }
                if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
                    seen.push_back(key);
                    groups[key].push_back(doc);
                }
            }
        }
        if (node.minDocCount == 0 && (!groups.empty() || (node.boundsMin && node.boundsMax))) {
            // Empty buckets fill the gaps between the first and the last, as far as extended_bounds reach.
            auto low = groups.empty() ? *node.boundsMin : groups.begin()->first;
            auto high = groups.empty() ? *node.boundsMax : groups.rbegin()->first;
            if (dates) {
                const double last = std::max(high, node.boundsMax.value_or(high));
                std::size_t made = 0;
                for (auto key = dateKey(
                         node, static_cast<std::int64_t>(std::min(low, node.boundsMin.value_or(low))));
                     key <= last; key = nextDateKey(node, key)) {
                    if (++made > kMaxBuckets) {
                        countBuckets(kMaxBuckets + 1);
                    }
                    groups.try_emplace(static_cast<double>(key));
                }
            } else {
                const auto round = [&](double v) {
                    return std::floor((v - node.offset) / node.interval) * node.interval + node.offset;
                };
                low = std::min(low, round(node.boundsMin.value_or(low)));
                high = std::max(high, round(node.boundsMax.value_or(high)));
                const double steps = std::round((high - low) / node.interval);
                if (!(steps < static_cast<double>(kMaxBuckets))) {
                    countBuckets(kMaxBuckets + 1);
                }
                for (std::int64_t j = 0; j <= static_cast<std::int64_t>(steps); ++j) {
                    groups.try_emplace(
                        round(low + static_cast<double>(j) * node.interval + node.interval / 2));
                }
            }
        }
        countBuckets(groups.size());
        std::vector<Json> buckets;
        for (auto& [key, members] : groups) {
            if (static_cast<std::int64_t>(members.size()) < node.minDocCount) {
                continue;
            }
            Json bucket = Json::object();
            if (dates) {
                bucket["key_as_string"] =
                    formatDate(static_cast<std::int64_t>(key), node.format, node.zoneMillis);
                bucket["key"] = static_cast<std::int64_t>(key);
            } else {
                bucket["key"] = key;
            }
            bucket["doc_count"] = members.size();
            buckets.push_back(runChildren(node, members, std::move(bucket)));
        }
        std::stable_sort(buckets.begin(), buckets.end(),
                         [&](const Json& a, const Json& b) { return before(node, a, b, nullptr, nullptr); });
        if (node.keyed) {
            Json keyed = Json::object();
            for (auto& bucket : buckets) {
                const std::string name = dates ? bucket["key_as_string"].get<std::string>()
                                               : javaDouble(bucket["key"].get<double>());
                keyed[name] = std::move(bucket);
            }
            out["buckets"] = std::move(keyed);
        } else {
            out["buckets"] = Json(std::move(buckets));
        }
    }

    void range(const AggregationNode& node, const Docs& docs, Json& out) {
        std::vector<Docs> members(node.ranges.size());
        for (const auto& doc : docs) {
            bool date = false;
            std::vector<bool> counted(node.ranges.size(), false);
            for (const auto* value : values(node, doc, date)) {
                bool sawDate = false;
                const auto number = numeric(*value, date, sawDate);
                if (!number) {
                    continue;
                }
                for (std::size_t i = 0; i < node.ranges.size(); ++i) {
                    const auto& r = node.ranges[i];
                    if (!counted[i] && (!r.from || *number >= *r.from) && (!r.to || *number < *r.to)) {
                        counted[i] = true;
                        members[i].push_back(doc);
                    }
                }
            }
        }
        countBuckets(node.ranges.size());
        Json list = node.keyed ? Json::object() : Json::array();
        for (std::size_t i = 0; i < node.ranges.size(); ++i) {
            const auto& r = node.ranges[i];
            const std::string key =
                r.key ? *r.key
                      : (r.from ? javaDouble(*r.from) : "*") + "-" + (r.to ? javaDouble(*r.to) : "*");
            Json bucket = Json::object();
            if (!node.keyed) {
                bucket["key"] = key;
            }
            if (r.from) {
                bucket["from"] = *r.from;
            }
            if (r.to) {
                bucket["to"] = *r.to;
            }
            bucket["doc_count"] = members[i].size();
            bucket = runChildren(node, members[i], std::move(bucket));
            if (node.keyed) {
                list[key] = std::move(bucket);
            } else {
                list.push_back(std::move(bucket));
            }
        }
        out["buckets"] = std::move(list);
    }

    void single(const AggregationNode& node, const Docs& docs, Json& out) {
        Docs kept;
        for (const auto& doc : docs) {
            bool date = false;
            const bool keep =
                node.kind == AggKind::Filter
                    ? node.filter->matchAll() ||
                          node.filter->root->matches(*doc.source, doc.hit->doc->id(), *doc.mappings)
                    : values(node, doc, date).empty();
            if (keep) {
                kept.push_back(doc);
            }
        }
        out["doc_count"] = kept.size();
        out = runChildren(node, kept, std::move(out));
    }

    void metric(const AggregationNode& node, const Docs& docs, Json& out) {
        std::size_t count = 0;
        double sum = 0;
        double low = 0;
        double high = 0;
        bool dates = false;
        std::set<TermKey> distinct;
        for (const auto& doc : docs) {
            bool date = false;
            for (const auto* value : values(node, doc, date)) {
                if (node.kind == AggKind::ValueCount || node.kind == AggKind::Cardinality) {
                    ++count;
                    if (node.kind == AggKind::Cardinality) {
                        bool sawDate = false;
                        const auto number =
                            value->is_string() ? std::nullopt : numeric(*value, date, sawDate);
                        distinct.insert(
                            number ? TermKey{0, *number, {}}
                                   : TermKey{1, 0,
                                             value->is_string() ? value->get<std::string>() : value->dump()});
                    }
                    continue;
                }
                bool sawDate = false;
                const auto number = numeric(*value, date, sawDate);
                if (!number) {
                    continue;
                }
                dates = dates || date || sawDate;
                low = count == 0 ? *number : std::min(low, *number);
                high = count == 0 ? *number : std::max(high, *number);
                sum += *number;
                ++count;
            }
        }
        const auto asString = [&](const char* member, double value) {
            if (dates) {
                out[std::string(member) + "_as_string"] = dateText(value, node.format, 0);
            }
        };
        const Json none = nullptr;
        switch (node.kind) {
            case AggKind::ValueCount:
                out["value"] = count;
                break;
            case AggKind::Cardinality:
                out["value"] = distinct.size();
                break;
            case AggKind::Sum:
                out["value"] = sum;
                break;
            case AggKind::Avg:
                out["value"] = count == 0 ? none : Json(sum / static_cast<double>(count));
                if (count > 0) {
                    asString("value", sum / static_cast<double>(count));
                }
                break;
            case AggKind::Min:
            case AggKind::Max: {
                const double value = node.kind == AggKind::Min ? low : high;
                out["value"] = count == 0 ? none : Json(value);
                if (count > 0) {
                    asString("value", value);
                }
                break;
            }
            default:  // stats
                out["count"] = count;
                out["min"] = count == 0 ? none : Json(low);
                out["max"] = count == 0 ? none : Json(high);
                out["avg"] = count == 0 ? none : Json(sum / static_cast<double>(count));
                out["sum"] = sum;
                if (count > 0) {
                    asString("min", low);
                    asString("max", high);
                    asString("avg", sum / static_cast<double>(count));
                    asString("sum", sum);
                }
        }
    }

    void topHits(const AggregationNode& node, const Docs& docs, Json& out) {
        std::vector<std::size_t> order(docs.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        const bool fieldSort = std::any_of(node.sort.begin(), node.sort.end(), [](const SortKey& key) {
            return key.field != "_doc" && key.field != "_score";
        });
        std::vector<std::vector<SortValue>> keys(docs.size());
        if (!node.sort.empty()) {
            for (std::size_t i = 0; i < docs.size(); ++i) {
                for (const auto& key : node.sort) {
                    keys[i].push_back(key.field == "_doc" || key.field == "_score"
                                          ? SortValue{}
                                          : sortValueOf(*docs[i].source, key));
                }
            }
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                for (std::size_t k = 0; k < node.sort.size(); ++k) {
                    const auto& key = node.sort[k];
                    if (key.field == "_doc" && key.descending && a != b) {
                        return a > b;
                    }
                    const auto& x = keys[a][k];
                    const auto& y = keys[b][k];
                    if (x == y) {
                        continue;
                    }
                    if (std::holds_alternative<std::monostate>(x))
                        return false;
                    if (std::holds_alternative<std::monostate>(y))
                        return true;
                    return key.descending ? y < x : x < y;
                }
                return false;
            });
        }
        Json hits = Json::array();
        for (std::size_t i = node.from; i < std::min(docs.size(), node.from + node.size); ++i) {
            const AggregationDoc& doc = docs[order[i]];
            Json hit = Json::object();
            hit["_index"] = indexOf(doc);
            hit["_id"] = std::string(doc.hit->doc->id());
            if (node.version) {
                hit["_version"] = doc.hit->doc->version;
            }
            if (node.seqNoPrimaryTerm) {
                hit["_seq_no"] = doc.hit->doc->seqNo;
                hit["_primary_term"] = 1;
            }
            hit["_score"] = fieldSort ? Json() : Json(1.0);
            if (node.source.enabled) {
                Json source = Json::parse(doc.hit->doc->source(), nullptr, false);
                if (!source.is_discarded() && source.is_object()) {
                    if (!node.source.passesThrough()) {
                        filterSourceJson(source, node.source);
                    }
                    hit["_source"] = std::move(source);
                }
            }
            if (!node.sort.empty()) {
                Json values = Json::array();
                for (std::size_t k = 0; k < node.sort.size(); ++k) {
                    const auto& value = keys[order[i]][k];
                    if (node.sort[k].field == "_doc") {
                        values.push_back(order[i]);
                    } else if (const auto* number = std::get_if<double>(&value)) {
                        values.push_back(numberJson(*number, *number == std::floor(*number)));
                    } else if (const auto* text = std::get_if<std::string>(&value)) {
                        values.push_back(*text);
                    } else {
                        values.push_back(node.sort[k].field == "_score" ? Json(1.0) : Json());
                    }
                }
                hit["sort"] = std::move(values);
            }
            hits.push_back(std::move(hit));
        }
        Json inner = Json::object();
        inner["total"] = {{"value", docs.size()}, {"relation", "eq"}};
        inner["max_score"] = docs.empty() || fieldSort ? Json() : Json(1.0);
        inner["hits"] = std::move(hits);
        out["hits"] = std::move(inner);
    }

    const std::vector<std::string>& indexNames_;
    std::map<std::pair<const Json*, std::string>, FieldSource> sources_;
    std::size_t buckets_ = 0;
};

}  // namespace

Outcome<Json> runAggregations(const AggregationList& aggregations, const std::vector<AggregationDoc>& docs,
                              const std::vector<std::string>& indexNames) {
    try {
        return Runner(indexNames).run(aggregations, docs);
    } catch (const Refused& refused) {
        return refused.failure;
    }
}

}  // namespace fakecluster
