#include <algorithm>
#include <cctype>

#include "Query.h"
#include "QueryClauses.h"

namespace fakecluster {

namespace {

Failure parsingFailure(std::string reason, std::string_view body, std::string_view near) {
    EsError error{"parsing_exception", std::move(reason)};
    const auto at = near.empty() ? std::string_view::npos : body.find(near);
    error.extra["line"] = 1;
    error.extra["col"] = at == std::string_view::npos ? 1 : static_cast<long long>(at + near.size());
    return Failure{400, error};
}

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
            return matchAllClause();
        }
        if (name == "match_none") {
            return matchNoneClause();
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
            return query.root ? std::move(query.root) : matchAllClause();
        }
        if (name == "ids") {
            std::vector<std::string> ids;
            if (spec.is_object() && spec.contains("values") && spec["values"].is_array()) {
                for (const auto& id : spec["values"]) {
                    ids.push_back(scalarText(id));
                }
            }
            return idsClause(std::move(ids));
        }
        if (name == "range") {
            return rangeQuery(spec);
        }
        if (name == "exists") {
            if (!spec.is_object() || !spec.contains("field")) {
                return parsingFailure("[exists] must be provided with a [field]", body_, jsonQuoted(name));
            }
            return existsClause(scalarText(spec["field"]));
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
        return termsClause(field, std::move(terms));
    }

    Outcome<std::unique_ptr<Query>> matchQuery(const std::string& name, const Json& spec) {
        if (!spec.is_object() || spec.empty()) {
            return parsingFailure("[" + name + "] query malformed, no start_object after query name", body_,
                                  jsonQuoted(name));
        }
        const std::string& field = spec.begin().key();
        const Json& value = spec.begin().value();
        std::string text;
        auto mode = name == "match" ? MatchMode::Any : MatchMode::Phrase;
        if (value.is_object()) {
            if (!value.contains("query")) {
                return parsingFailure("[" + name + "] requires query value", body_, jsonQuoted(field));
            }
            text = scalarText(value["query"]);
            if (value.contains("operator") && scalarText(value["operator"]) == "and" && name == "match") {
                mode = MatchMode::All;
            }
        } else {
            text = scalarText(value);
        }
        return matchClause(std::vector<std::string>{field}, text, mode);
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
        auto mode = MatchMode::Any;
        if (spec.contains("operator") && scalarText(spec["operator"]) == "and") {
            mode = MatchMode::All;
        }
        if (spec.contains("type") && scalarText(spec["type"]) == "phrase") {
            mode = MatchMode::Phrase;
        }
        return matchClause(fields, scalarText(spec["query"]), mode);
    }

    Outcome<std::unique_ptr<Query>> rangeQuery(const Json& spec) {
        if (!spec.is_object() || spec.empty() || !spec.begin().value().is_object()) {
            return parsingFailure("[range] query malformed, no start_object after query name", body_,
                                  "\"range\"");
        }
        std::optional<RangeBound> lower;
        std::optional<RangeBound> upper;
        for (const auto& [key, value] : spec.begin().value().items()) {
            const nlohmann::json bound = nlohmann::json::parse(value.dump());
            if (key == "gte" || key == "from") {
                lower = RangeBound{bound, true};
            } else if (key == "gt") {
                lower = RangeBound{bound, false};
            } else if (key == "lte" || key == "to") {
                upper = RangeBound{bound, true};
            } else if (key == "lt") {
                upper = RangeBound{bound, false};
            } else if (key != "format" && key != "time_zone" && key != "boost" && key != "relation") {
                return parsingFailure("[range] query does not support [" + key + "]", body_, jsonQuoted(key));
            }
        }
        return rangeClause(spec.begin().key(), lower, upper);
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
        return patternClause(spec.begin().key(), pattern, caseInsensitive);
    }

    Outcome<std::unique_ptr<Query>> boolQuery(const Json& spec) {
        if (!spec.is_object()) {
            return parsingFailure("[bool] query malformed, no start_object after query name", body_,
                                  "\"bool\"");
        }
        BoolClauses query;
        std::optional<std::string> minimumShould;
        for (const auto& [key, value] : spec.items()) {
            std::vector<std::unique_ptr<Query>>* target = nullptr;
            if (key == "must" || key == "filter") {
                target = &query.must;
            } else if (key == "should") {
                target = &query.should;
            } else if (key == "must_not") {
                target = &query.mustNot;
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
        const std::size_t shoulds = query.should.size();
        query.minimumShould = (query.must.empty() && shoulds > 0) ? 1 : 0;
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
            query.minimumShould =
                static_cast<std::size_t>(std::clamp(wanted, 0LL, static_cast<long long>(shoulds)));
        }
        return boolClause(std::move(query));
    }

    std::string_view body_;
};

}  // namespace

bool CompiledQuery::matches(const Document& doc, const Json& mappings) const {
    if (!root) {
        return true;
    }
    const auto& source = doc.parsed();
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
    BoolClauses query;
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
            clause = termFields.front() == "*" ? matchAllClause() : existsClause(termFields.front());
        } else if (!phrase && term.find_first_of("*?") != std::string::npos && termFields.size() == 1 &&
                   termFields.front() != "*") {
            std::replace(term.begin(), term.end(), '?', '*');
            clause = patternClause(termFields.front(), term, true);
        } else {
            clause = matchClause(termFields, term, phrase ? MatchMode::Phrase : MatchMode::All);
        }
        if (negated) {
            query.mustNot.push_back(std::move(clause));
        } else if (allRequired) {
            query.must.push_back(std::move(clause));
        } else {
            query.should.push_back(std::move(clause));
        }
    }
    query.minimumShould = query.should.empty() ? 0 : 1;
    if (!query.must.empty() && !allRequired) {
        query.minimumShould = 0;
    }
    return CompiledQuery{boolClause(std::move(query))};
}

}  // namespace fakecluster
