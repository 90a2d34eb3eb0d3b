#include "Query.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "Mapping.h"

namespace fakecluster {

namespace {

using Values = std::vector<const nlohmann::json*>;

Failure parsingFailure(std::string reason, std::string_view body, std::string_view near) {
    EsError error{"parsing_exception", std::move(reason)};
    const auto at = near.empty() ? std::string_view::npos : body.find(near);
    error.extra["line"] = 1;
    error.extra["col"] = at == std::string_view::npos ? 1 : static_cast<long long>(at + near.size());
    return Failure{400, error};
}

std::optional<double> asNumber(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.empty()) {
            return std::nullopt;
        }
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        if (end == text.c_str() + text.size() && std::isfinite(parsed)) {
            return parsed;
        }
    }
    return std::nullopt;
}

std::string asText(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>()
                             : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

enum class Semantics { Exact, Analyzed, Either };

struct FieldRef {
    std::string path;
    Semantics semantics = Semantics::Either;
};

FieldRef resolveField(const std::string& path, const Json& mappings) {
    const std::string type = fieldType(mappings, path);
    if (type == "keyword" || type == "constant_keyword" || type == "wildcard") {
        return {path, Semantics::Exact};
    }
    if (type == "text" || type == "match_only_text") {
        return {path, Semantics::Analyzed};
    }
    constexpr std::string_view kKeyword = ".keyword";
    if (type.empty() && path.size() > kKeyword.size() && path.ends_with(kKeyword)) {
        return {path.substr(0, path.size() - kKeyword.size()), Semantics::Exact};
    }
    return {path, Semantics::Either};
}

Values valuesOf(const nlohmann::json& source, const FieldRef& field) {
    Values values;
    collectValues(source, field.path, values);
    return values;
}

bool termEquals(const nlohmann::json& value, const nlohmann::json& term, Semantics semantics) {
    if (value.is_string()) {
        const std::string wanted = asText(term);
        const auto& text = value.get_ref<const std::string&>();
        if (semantics != Semantics::Analyzed && text == wanted) {
            return true;
        }
        if (semantics == Semantics::Exact) {
            return false;
        }
        const auto tokens = analyze(text);
        return std::find(tokens.begin(), tokens.end(), wanted) != tokens.end();
    }
    if (value.is_number()) {
        const auto wanted = asNumber(term);
        return wanted && *wanted == value.get<double>();
    }
    if (value.is_boolean()) {
        const std::string wanted = asText(term);
        return wanted == (value.get<bool>() ? "true" : "false");
    }
    return false;
}

class MatchNone final : public Query {
public:
    bool matches(const nlohmann::json&, std::string_view, const Json&) const override { return false; }
};

class Everything final : public Query {
public:
    bool matches(const nlohmann::json&, std::string_view, const Json&) const override { return true; }
};

class TermsQuery final : public Query {
public:
    TermsQuery(std::string field, std::vector<nlohmann::json> terms)
        : field_(std::move(field)), terms_(std::move(terms)) {}
    bool matches(const nlohmann::json& source, std::string_view, const Json& mappings) const override {
        const auto field = resolveField(field_, mappings);
        for (const auto* value : valuesOf(source, field)) {
            for (const auto& term : terms_) {
                if (termEquals(*value, term, field.semantics)) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    std::string field_;
    std::vector<nlohmann::json> terms_;
};

class MatchQuery final : public Query {
public:
    enum class Mode { Any, All, Phrase };
    MatchQuery(std::vector<std::string> fields, std::string text, Mode mode)
        : fields_(std::move(fields)), text_(std::move(text)), tokens_(analyze(text_)), mode_(mode) {}

    bool matches(const nlohmann::json& source, std::string_view, const Json& mappings) const override {
        if (tokens_.empty()) {
            return false;
        }
        for (const auto& name : fields_) {
            Values values;
            FieldRef field{name, Semantics::Either};
            if (name == "*") {
                collectAll(source, values);
            } else {
                field = resolveField(name, mappings);
                values = valuesOf(source, field);
            }
            if (matchesValues(values, field.semantics)) {
                return true;
            }
        }
        return false;
    }

private:
    static void collectAll(const nlohmann::json& node, Values& out) {
        if (node.is_object() || node.is_array()) {
            for (const auto& inner : node) {
                collectAll(inner, out);
            }
        } else {
            out.push_back(&node);
        }
    }

    bool matchesValues(const Values& values, Semantics semantics) const {
        std::vector<bool> seen(tokens_.size(), false);
        for (const auto* value : values) {
            if (!value->is_string()) {
                if (tokens_.size() == 1 && termEquals(*value, tokens_.front(), semantics)) {
                    return true;
                }
                continue;
            }
            if (semantics == Semantics::Exact) {
                if (value->get_ref<const std::string&>() == text_) {
                    return true;
                }
                continue;
            }
            const auto tokens = analyze(value->get_ref<const std::string&>());
            if (mode_ == Mode::Phrase) {
                if (std::search(tokens.begin(), tokens.end(), tokens_.begin(), tokens_.end()) !=
                    tokens.end()) {
                    return true;
                }
                continue;
            }
            for (std::size_t i = 0; i < tokens_.size(); ++i) {
                if (std::find(tokens.begin(), tokens.end(), tokens_[i]) != tokens.end()) {
                    if (mode_ == Mode::Any) {
                        return true;
                    }
                    seen[i] = true;
                }
            }
        }
        return mode_ == Mode::All && std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
    }

    std::vector<std::string> fields_;
    std::string text_;
    std::vector<std::string> tokens_;
    Mode mode_;
};

class IdsQuery final : public Query {
public:
    explicit IdsQuery(std::vector<std::string> ids) : ids_(std::move(ids)) {}
    bool matches(const nlohmann::json&, std::string_view id, const Json&) const override {
        return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    }

private:
    std::vector<std::string> ids_;
};

class RangeQuery final : public Query {
public:
    struct Bound {
        nlohmann::json value;
        bool inclusive = true;
    };
    RangeQuery(std::string field, std::optional<Bound> lower, std::optional<Bound> upper)
        : field_(std::move(field)), lower_(std::move(lower)), upper_(std::move(upper)) {}

    bool matches(const nlohmann::json& source, std::string_view, const Json& mappings) const override {
        for (const auto* value : valuesOf(source, resolveField(field_, mappings))) {
            if (within(*value)) {
                return true;
            }
        }
        return false;
    }

private:
    // Negative, zero or positive as value compares with bound; nullopt when they do not compare.
    static std::optional<int> compare(const nlohmann::json& value, const nlohmann::json& bound) {
        const auto a = asNumber(value);
        const auto b = asNumber(bound);
        if (a && b) {
            return *a < *b ? -1 : (*a > *b ? 1 : 0);
        }
        if (value.is_string()) {
            const int c = value.get_ref<const std::string&>().compare(asText(bound));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        return std::nullopt;
    }

    bool within(const nlohmann::json& value) const {
        if (lower_) {
            const auto c = compare(value, lower_->value);
            if (!c || *c < 0 || (*c == 0 && !lower_->inclusive)) {
                return false;
            }
        }
        if (upper_) {
            const auto c = compare(value, upper_->value);
            if (!c || *c > 0 || (*c == 0 && !upper_->inclusive)) {
                return false;
            }
        }
        return true;
    }

    std::string field_;
    std::optional<Bound> lower_;
    std::optional<Bound> upper_;
};

class PatternQuery final : public Query {
public:
    PatternQuery(std::string field, std::string pattern, bool caseInsensitive)
        : field_(std::move(field)), pattern_(std::move(pattern)), caseInsensitive_(caseInsensitive) {
        if (caseInsensitive_) {
            pattern_ = lower(pattern_);
        }
    }
    // An exists query is a pattern of "*" that also takes numbers and flags.
    static std::unique_ptr<Query> exists(std::string field) {
        auto query = std::make_unique<PatternQuery>(std::move(field), "*", false);
        query->exists_ = true;
        return query;
    }

    bool matches(const nlohmann::json& source, std::string_view, const Json& mappings) const override {
        const auto field = resolveField(field_, mappings);
        for (const auto* value : valuesOf(source, field)) {
            if (value->is_null()) {
                continue;
            }
            if (exists_) {
                return true;
            }
            if (!value->is_string()) {
                continue;
            }
            const std::string text =
                caseInsensitive_ ? lower(value->get<std::string>()) : value->get<std::string>();
            if (field.semantics != Semantics::Analyzed && globMatch(pattern_, text)) {
                return true;
            }
            if (field.semantics != Semantics::Exact) {
                for (const auto& token : analyze(text)) {
                    if (globMatch(pattern_, token)) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

private:
    static std::string lower(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    std::string field_;
    std::string pattern_;
    bool caseInsensitive_;
    bool exists_ = false;
};

class BoolQuery final : public Query {
public:
    std::vector<std::unique_ptr<Query>> must;  // "filter" clauses join these: scores are not kept
    std::vector<std::unique_ptr<Query>> should;
    std::vector<std::unique_ptr<Query>> mustNot;
    std::size_t minimumShould = 0;

    bool matches(const nlohmann::json& source, std::string_view id, const Json& mappings) const override {
        for (const auto& clause : must) {
            if (!clause->matches(source, id, mappings)) {
                return false;
            }
        }
        for (const auto& clause : mustNot) {
            if (clause->matches(source, id, mappings)) {
                return false;
            }
        }
        if (minimumShould == 0) {
            return true;
        }
        std::size_t matched = 0;
        for (const auto& clause : should) {
            matched += clause->matches(source, id, mappings) ? 1 : 0;
            if (matched >= minimumShould) {
                return true;
            }
        }
        return false;
    }
};

class Compiler {
public:
    explicit Compiler(std::string_view body) : body_(body) {}

    Outcome<std::unique_ptr<Query>> compile(const Json& clause) {
        if (!clause.is_object() || clause.empty()) {
            return parsingFailure("query malformed, empty clause found", body_, "");
        }
        if (clause.size() > 1) {
            const auto& first = clause.begin().key();
            return parsingFailure(
                "[" + first + "] malformed query, expected [END_OBJECT] but found [FIELD_NAME]", body_,
                jsonQuoted(std::next(clause.begin()).key()));
        }
        const std::string& name = clause.begin().key();
        const Json& spec = clause.begin().value();
        if (name == "match_all") {
            return std::unique_ptr<Query>(std::make_unique<Everything>());
        }
        if (name == "match_none") {
            return std::unique_ptr<Query>(std::make_unique<MatchNone>());
        }
        if (name == "term" || name == "terms") {
            return termQuery(name, spec);
        }
        if (name == "match" || name == "match_phrase" || name == "match_phrase_prefix" ||
            name == "match_bool_prefix") {
            return matchQuery(name, spec);
        }
        if (name == "multi_match") {
            return multiMatch(spec);
        }
        if (name == "query_string" || name == "simple_query_string") {
            if (!spec.is_object() || !spec.contains("query")) {
                return parsingFailure("[" + name + "] must be provided with a [query]", body_,
                                      jsonQuoted(name));
            }
            std::vector<std::string> fields;
            if (auto it = spec.find("default_field"); it != spec.end()) {
                fields.push_back(scalarText(*it));
            }
            if (auto it = spec.find("fields"); it != spec.end() && it->is_array()) {
                for (const auto& f : *it) {
                    fields.push_back(stripBoost(scalarText(f)));
                }
            }
            auto compiled = compileQueryString(scalarText(spec["query"]), fields);
            if (auto* failure = std::get_if<Failure>(&compiled)) {
                return *failure;
            }
            auto& query = std::get<CompiledQuery>(compiled);
            return query.root ? std::move(query.root)
                              : std::unique_ptr<Query>(std::make_unique<Everything>());
        }
        if (name == "ids") {
            std::vector<std::string> ids;
            if (spec.is_object() && spec.contains("values") && spec["values"].is_array()) {
                for (const auto& id : spec["values"]) {
                    ids.push_back(scalarText(id));
                }
            }
            return std::unique_ptr<Query>(std::make_unique<IdsQuery>(std::move(ids)));
        }
        if (name == "range") {
            return rangeQuery(spec);
        }
        if (name == "exists") {
            if (!spec.is_object() || !spec.contains("field")) {
                return parsingFailure("[exists] must be provided with a [field]", body_, jsonQuoted(name));
            }
            return PatternQuery::exists(scalarText(spec["field"]));
        }
        if (name == "prefix" || name == "wildcard") {
            return patternQuery(name, spec);
        }
        if (name == "bool") {
            return boolQuery(spec);
        }
        if (name == "constant_score") {
            return inner(spec, "filter", name);
        }
        if (name == "nested" || name == "script_score" || name == "function_score" || name == "boosting") {
            // Scores are not modelled, so only the inner query decides.
            return inner(spec, name == "boosting" ? "positive" : "query", name);
        }
        static const std::vector<std::string> kKnownElsewhere = {"regexp",
                                                                 "fuzzy",
                                                                 "geo_distance",
                                                                 "geo_bounding_box",
                                                                 "geo_shape",
                                                                 "more_like_this",
                                                                 "script",
                                                                 "span_term",
                                                                 "span_near",
                                                                 "percolate",
                                                                 "has_child",
                                                                 "has_parent",
                                                                 "knn",
                                                                 "dis_max",
                                                                 "combined_fields",
                                                                 "intervals",
                                                                 "distance_feature",
                                                                 "rank_feature",
                                                                 "terms_set",
                                                                 "wrapper",
                                                                 "pinned"};
        if (std::find(kKnownElsewhere.begin(), kKnownElsewhere.end(), name) != kKnownElsewhere.end()) {
            return Failure{400,
                           illegalArgument("the [" + name + "] query is not supported by this test cluster")};
        }
        auto failure = parsingFailure("unknown query [" + name + "]", body_, jsonQuoted(name));
        failure.error =
            std::move(failure.error)
                .withCause(EsError{"named_object_not_found_exception",
                                   "[1:" + std::to_string(failure.error.extra["col"].get<long long>()) +
                                       "] unknown field [" + name + "]"});
        return failure;
    }

private:
    static std::string stripBoost(std::string field) {
        const auto caret = field.find('^');
        return caret == std::string::npos ? field : field.substr(0, caret);
    }

    Outcome<std::unique_ptr<Query>> inner(const Json& spec, const char* member, const std::string& name) {
        if (!spec.is_object() || !spec.contains(member)) {
            return parsingFailure("[" + name + "] requires '" + member + "' element", body_,
                                  jsonQuoted(name));
        }
        return compile(spec[member]);
    }

    // {"field": value} or {"field": {"value": value}}; for terms a list.
    Outcome<std::unique_ptr<Query>> termQuery(const std::string& name, const Json& spec) {
        if (!spec.is_object() || spec.empty()) {
            return parsingFailure("[" + name + "] query malformed, no start_object after query name", body_,
                                  jsonQuoted(name));
        }
        const std::string& field = spec.begin().key();
        Json value = spec.begin().value();
        std::vector<nlohmann::json> terms;
        if (name == "term") {
            if (value.is_object()) {
                if (!value.contains("value")) {
                    return parsingFailure("[term] query does not support [" +
                                              (value.empty() ? std::string("{}") : value.begin().key()) + "]",
                                          body_, jsonQuoted(field));
                }
                value = value["value"];
            }
            if (value.is_object() || value.is_array() || value.is_null()) {
                return parsingFailure("[term] query does not support array of values", body_,
                                      jsonQuoted(field));
            }
            terms.emplace_back(value);
        } else {
            if (!value.is_array()) {
                return parsingFailure("[terms] query does not support [" + field + "]", body_,
                                      jsonQuoted(field));
            }
            for (const auto& term : value) {
                terms.emplace_back(term);
            }
        }
        return std::unique_ptr<Query>(std::make_unique<TermsQuery>(field, std::move(terms)));
    }

    Outcome<std::unique_ptr<Query>> matchQuery(const std::string& name, const Json& spec) {
        if (!spec.is_object() || spec.empty()) {
            return parsingFailure("[" + name + "] query malformed, no start_object after query name", body_,
                                  jsonQuoted(name));
        }
        const std::string& field = spec.begin().key();
        const Json& value = spec.begin().value();
        std::string text;
        auto mode = name == "match" ? MatchQuery::Mode::Any : MatchQuery::Mode::Phrase;
        if (value.is_object()) {
            if (!value.contains("query")) {
                return parsingFailure("[" + name + "] requires query value", body_, jsonQuoted(field));
            }
            text = scalarText(value["query"]);
            if (value.contains("operator") && scalarText(value["operator"]) == "and" && name == "match") {
                mode = MatchQuery::Mode::All;
            }
        } else {
            text = scalarText(value);
        }
        return std::unique_ptr<Query>(
            std::make_unique<MatchQuery>(std::vector<std::string>{field}, text, mode));
    }

    Outcome<std::unique_ptr<Query>> multiMatch(const Json& spec) {
        if (!spec.is_object() || !spec.contains("query")) {
            return parsingFailure("No text specified for multi_match query", body_, "\"multi_match\"");
        }
        std::vector<std::string> fields;
        if (auto it = spec.find("fields"); it != spec.end() && it->is_array()) {
            for (const auto& f : *it) {
                fields.push_back(stripBoost(scalarText(f)));
            }
        }
        if (fields.empty()) {
            fields.push_back("*");
        }
        auto mode = MatchQuery::Mode::Any;
        if (spec.contains("operator") && scalarText(spec["operator"]) == "and") {
            mode = MatchQuery::Mode::All;
        }
        if (spec.contains("type") && scalarText(spec["type"]) == "phrase") {
            mode = MatchQuery::Mode::Phrase;
        }
        return std::unique_ptr<Query>(std::make_unique<MatchQuery>(fields, scalarText(spec["query"]), mode));
    }

    Outcome<std::unique_ptr<Query>> rangeQuery(const Json& spec) {
        if (!spec.is_object() || spec.empty() || !spec.begin().value().is_object()) {
            return parsingFailure("[range] query malformed, no start_object after query name", body_,
                                  "\"range\"");
        }
        std::optional<RangeQuery::Bound> lower;
        std::optional<RangeQuery::Bound> upper;
        for (const auto& [key, value] : spec.begin().value().items()) {
            const nlohmann::json bound = nlohmann::json::parse(value.dump());
            if (key == "gte" || key == "from") {
                lower = RangeQuery::Bound{bound, true};
            } else if (key == "gt") {
                lower = RangeQuery::Bound{bound, false};
            } else if (key == "lte" || key == "to") {
                upper = RangeQuery::Bound{bound, true};
            } else if (key == "lt") {
                upper = RangeQuery::Bound{bound, false};
            } else if (key != "format" && key != "time_zone" && key != "boost" && key != "relation") {
                return parsingFailure("[range] query does not support [" + key + "]", body_, jsonQuoted(key));
            }
        }
        return std::unique_ptr<Query>(std::make_unique<RangeQuery>(spec.begin().key(), lower, upper));
    }

    Outcome<std::unique_ptr<Query>> patternQuery(const std::string& name, const Json& spec) {
        if (!spec.is_object() || spec.empty()) {
            return parsingFailure("[" + name + "] query malformed, no start_object after query name", body_,
                                  jsonQuoted(name));
        }
        const Json& value = spec.begin().value();
        std::string pattern;
        bool caseInsensitive = false;
        if (value.is_object()) {
            const char* member =
                value.contains("value") ? "value" : (name == "wildcard" ? "wildcard" : "value");
            if (!value.contains(member)) {
                return parsingFailure("[" + name + "] requires a value", body_,
                                      jsonQuoted(spec.begin().key()));
            }
            pattern = scalarText(value[member]);
            caseInsensitive = value.contains("case_insensitive") && value["case_insensitive"] == true;
        } else {
            pattern = scalarText(value);
        }
        if (name == "prefix") {
            pattern += "*";
        } else {
            std::replace(pattern.begin(), pattern.end(), '?', '*');
        }
        return std::unique_ptr<Query>(
            std::make_unique<PatternQuery>(spec.begin().key(), pattern, caseInsensitive));
    }

    Outcome<std::unique_ptr<Query>> boolQuery(const Json& spec) {
        if (!spec.is_object()) {
            return parsingFailure("[bool] query malformed, no start_object after query name", body_,
                                  "\"bool\"");
        }
        auto query = std::make_unique<BoolQuery>();
        std::optional<std::string> minimumShould;
        for (const auto& [key, value] : spec.items()) {
            std::vector<std::unique_ptr<Query>>* target = nullptr;
            if (key == "must" || key == "filter") {
                target = &query->must;
            } else if (key == "should") {
                target = &query->should;
            } else if (key == "must_not") {
                target = &query->mustNot;
            } else if (key == "minimum_should_match") {
                minimumShould = scalarText(value);
                continue;
            } else if (key == "boost" || key == "_name") {
                continue;
            } else {
                return parsingFailure("[bool] query does not support [" + key + "]", body_, jsonQuoted(key));
            }
            const auto add = [&](const Json& clause) -> std::optional<Failure> {
                auto compiled = compile(clause);
                if (auto* failure = std::get_if<Failure>(&compiled)) {
                    return *failure;
                }
                target->push_back(std::move(std::get<std::unique_ptr<Query>>(compiled)));
                return std::nullopt;
            };
            if (value.is_array()) {
                for (const auto& clause : value) {
                    if (auto failure = add(clause)) {
                        return *failure;
                    }
                }
            } else if (auto failure = add(value)) {
                return *failure;
            }
        }
        const std::size_t shoulds = query->should.size();
        query->minimumShould = (query->must.empty() && shoulds > 0) ? 1 : 0;
        if (minimumShould) {
            const std::string& text = *minimumShould;
            long long wanted = 0;
            try {
                if (!text.empty() && text.back() == '%') {
                    wanted =
                        std::stoll(text.substr(0, text.size() - 1)) * static_cast<long long>(shoulds) / 100;
                } else {
                    wanted = std::stoll(text);
                }
            } catch (const std::exception&) {
                return Failure{
                    400, illegalArgument("failed to parse [minimum_should_match] value [" + text + "]")};
            }
            if (wanted < 0) {
                wanted += static_cast<long long>(shoulds);
            }
            query->minimumShould =
                static_cast<std::size_t>(std::clamp(wanted, 0LL, static_cast<long long>(shoulds)));
        }
        return std::unique_ptr<Query>(std::move(query));
    }

    std::string_view body_;
};

}  // namespace

bool CompiledQuery::matches(const Document& doc, const Json& mappings) const {
    if (!root) {
        return true;
    }
    const auto source = nlohmann::json::parse(doc.source(), nullptr, false);
    return !source.is_discarded() && root->matches(source, doc.id(), mappings);
}

Outcome<CompiledQuery> compileQuery(const Json& clause, std::string_view body) {
    if (clause.is_object() && clause.size() == 1 && clause.contains("match_all")) {
        return CompiledQuery{};
    }
    Compiler compiler(body);
    auto compiled = compiler.compile(clause);
    if (auto* failure = std::get_if<Failure>(&compiled)) {
        return *failure;
    }
    return CompiledQuery{std::move(std::get<std::unique_ptr<Query>>(compiled))};
}

Outcome<CompiledQuery> compileQueryString(const std::string& text, const std::vector<std::string>& fields) {
    // The small part of the query-string syntax that tools send: "*", field:value, words, AND/OR.
    std::vector<std::string> terms;
    bool allRequired = false;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        std::string term;
        bool inQuotes = false;
        while (i < text.size() && (inQuotes || !std::isspace(static_cast<unsigned char>(text[i])))) {
            if (text[i] == '"') {
                inQuotes = !inQuotes;
            }
            term += text[i++];
        }
        if (term == "AND" || term == "&&") {
            allRequired = true;
        } else if (term != "OR" && term != "||") {
            terms.push_back(term);
        }
    }
    if (terms.empty() || (terms.size() == 1 && (terms[0] == "*" || terms[0] == "*:*"))) {
        return CompiledQuery{};
    }
    auto query = std::make_unique<BoolQuery>();
    const std::vector<std::string> defaultFields = fields.empty() ? std::vector<std::string>{"*"} : fields;
    for (auto term : terms) {
        bool negated = false;
        if (term.size() > 1 && (term.front() == '-' || term.front() == '!')) {
            negated = true;
            term.erase(0, 1);
        } else if (term.size() > 1 && term.front() == '+') {
            term.erase(0, 1);
        }
        std::vector<std::string> termFields = defaultFields;
        const auto colon = term.find(':');
        if (colon != std::string::npos && colon > 0 && term.front() != '"') {
            termFields = {term.substr(0, colon)};
            term = term.substr(colon + 1);
        }
        const bool phrase = term.size() >= 2 && term.front() == '"' && term.back() == '"';
        if (phrase) {
            term = term.substr(1, term.size() - 2);
        }
        std::unique_ptr<Query> clause;
        if (term == "*") {
            clause = termFields.front() == "*" ? std::unique_ptr<Query>(std::make_unique<Everything>())
                                               : PatternQuery::exists(termFields.front());
        } else if (!phrase && term.find_first_of("*?") != std::string::npos && termFields.size() == 1 &&
                   termFields.front() != "*") {
            std::replace(term.begin(), term.end(), '?', '*');
            clause = std::make_unique<PatternQuery>(termFields.front(), term, true);
        } else {
            clause = std::make_unique<MatchQuery>(termFields, term,
                                                  phrase ? MatchQuery::Mode::Phrase : MatchQuery::Mode::All);
        }
        if (negated) {
            query->mustNot.push_back(std::move(clause));
        } else if (allRequired) {
            query->must.push_back(std::move(clause));
        } else {
            query->should.push_back(std::move(clause));
        }
    }
    query->minimumShould = query->should.empty() ? 0 : 1;
    if (!query->must.empty() && !allRequired) {
        query->minimumShould = 0;
    }
    return CompiledQuery{std::move(query)};
}

void collectValues(const nlohmann::json& node, std::string_view path,
                   std::vector<const nlohmann::json*>& out) {
    if (node.is_array()) {
        for (const auto& element : node) {
            collectValues(element, path, out);
        }
        return;
    }
    if (path.empty()) {
        out.push_back(&node);
        return;
    }
    if (!node.is_object()) {
        return;
    }
    // The key may itself hold dots ({"a.b": 1}), so try every split point, longest key first.
    std::size_t end = path.size();
    while (true) {
        const auto it = node.find(std::string(path.substr(0, end)));
        if (it != node.end()) {
            collectValues(*it, end == path.size() ? std::string_view{} : path.substr(end + 1), out);
        }
        const auto dot = end == 0 ? std::string_view::npos : path.rfind('.', end - 1);
        if (dot == std::string_view::npos || dot == 0) {
            break;
        }
        end = dot;
    }
}

std::vector<std::string> analyze(std::string_view text) {
    // The standard analyzer, roughly: lower-cased words, and every CJK ideograph a word of its own.
    std::vector<std::string> tokens;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) {
            tokens.push_back(std::move(current));
            current.clear();
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (std::isalnum(c) || c == '_') {
                current += static_cast<char>(std::tolower(c));
            } else {
                flush();
            }
            ++i;
            continue;
        }
        std::size_t length = c >= 0xF0 ? 4 : (c >= 0xE0 ? 3 : (c >= 0xC0 ? 2 : 1));
        length = std::min(length, text.size() - i);
        std::uint32_t codePoint = 0;
        if (length == 3) {
            codePoint = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        }
        const bool ideograph =
            (codePoint >= 0x4E00 && codePoint <= 0x9FFF) || (codePoint >= 0x3400 && codePoint <= 0x4DBF) ||
            (codePoint >= 0x3040 && codePoint <= 0x30FF) || (codePoint >= 0xAC00 && codePoint <= 0xD7AF);
        const bool punctuation =
            (codePoint >= 0x3000 && codePoint <= 0x303F) || (codePoint >= 0xFF00 && codePoint <= 0xFF0F);
        if (ideograph || punctuation) {
            flush();
            if (ideograph) {
                tokens.emplace_back(text.substr(i, length));
            }
        } else {
            current.append(text.substr(i, length));
        }
        i += length;
    }
    flush();
    return tokens;
}

}  // namespace fakecluster
