/*
 * Builds query clauses and evaluates them against one parsed JSON document at a time. The factory
 * functions near the end wrap the classes of the unnamed namespace, so callers hold plain Query
 * pointers. A clause on a named field asks the mappings how that field compares, gathers the
 * values at its path through collectValues, then tests them; analyze splits query text and stored
 * text by the same rules so that their words can meet. Gathered values are pointers into the
 * source, which must stay alive and unchanged while a match runs.
 */
#include "QueryClauses.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "Mapping.h"

namespace fakecluster {

namespace {

using Values = std::vector<const nlohmann::json*>;

// A string counts as a number only if strtod consumes all of it: "12" gives 12, "12kg" gives
// nullopt. Strings that parse to infinity or NaN are refused, and so are booleans and null.
std::optional<double> asNumber(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // Without this test an empty string would read as 0, because strtod consumes nothing and
        // its end pointer already equals the end of the text.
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

// Strings come back without quotes, anything else as compact JSON, so 5 becomes "5" and true
// becomes "true". The replace handler keeps dump from throwing on invalid UTF-8.
std::string asText(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>()
                             : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Exact compares the whole string, Analyzed compares with its words, and Either accepts both, for
// fields whose mapping does not settle the matter.
enum class Semantics { Exact, Analyzed, Either };

// The path says where the values sit in the source, which can differ from the field name in the
// query.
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
    // Only an unmapped name loses the suffix: "title.keyword" then reads the values at "title" and
    // compares them whole. The size test keeps a bare ".keyword" from becoming an empty path,
    // which would select the entire source.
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

// The type of the stored value picks the comparison, not that of the term: a stored 5 equals the
// term "5" or "5.0", but an Exact stored "5.0" does not equal the term 5, whose text is "5". Null
// and objects equal nothing.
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
        // The term is not analyzed, only the stored text. For an Analyzed "Quick Fox" the term
        // "quick" matches while "Quick" does not.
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

// One stored value equal to one term is enough. An empty term list or a field without values
// matches nothing.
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

// Fields are alternatives, each judged alone: in All mode the words must all occur within one
// field, though they may be spread over several values of it.
class MatchQuery final : public Query {
public:
    using Mode = MatchMode;
    // The tokens come from text_, since the parameter has been moved from by then. Members
    // initialize in declaration order, so text_ must stay declared before tokens_.
    MatchQuery(std::vector<std::string> fields, std::string text, Mode mode)
        : fields_(std::move(fields)), text_(std::move(text)), tokens_(analyze(text_)), mode_(mode) {}

    bool matches(const nlohmann::json& source, std::string_view, const Json& mappings) const override {
        // Text without words, such as "?!", matches nothing. Otherwise All mode would succeed on
        // an empty seen list, and a phrase search for no tokens would succeed in any value that
        // has words.
        if (tokens_.empty()) {
            return false;
        }
        for (const auto& name : fields_) {
            Values values;
            FieldRef field{name, Semantics::Either};
            // The wildcard covers every leaf of the source, so there is no single mapping to
            // consult and the semantics stay Either.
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

    // Here seen[i] records that query word i turned up in some value so far. In All mode "red fox"
    // matches the values "red car" and "fox": each sets one flag.
    bool matchesValues(const Values& values, Semantics semantics) const {
        std::vector<bool> seen(tokens_.size(), false);
        for (const auto* value : values) {
            if (!value->is_string()) {
                // A number or boolean can only equal a query of one word, so "42" finds a stored
                // 42 and "TRUE", lower-cased by analyze, finds true.
                if (tokens_.size() == 1 && termEquals(*value, tokens_.front(), semantics)) {
                    return true;
                }
                continue;
            }
            // Exact fields compare with the untouched query text, so case and punctuation count
            // and the mode plays no part.
            if (semantics == Semantics::Exact) {
                if (value->get_ref<const std::string&>() == text_) {
                    return true;
                }
                continue;
            }
            const auto tokens = analyze(value->get_ref<const std::string&>());
            if (mode_ == Mode::Phrase) {
                // The words must follow one another, in order, inside one value: "brown fox" is
                // found in "quick brown fox", "fox brown" is not.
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
        // Any and Phrase have already returned true on a hit, so reaching this point means failure
        // for them.
        return mode_ == Mode::All && std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
    }

    std::vector<std::string> fields_;
    std::string text_;
    std::vector<std::string> tokens_;
    Mode mode_;
};

// Looks at the document id alone; an empty list matches nothing.
class IdsQuery final : public Query {
public:
    explicit IdsQuery(std::vector<std::string> ids) : ids_(std::move(ids)) {}
    bool matches(const nlohmann::json&, std::string_view id, const Json&) const override {
        return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    }

private:
    std::vector<std::string> ids_;
};

// One value must satisfy both bounds by itself: the values 1 and 9 do not match a range from 3 to
// 5. A missing bound leaves that side open.
class RangeQuery final : public Query {
public:
    using Bound = RangeBound;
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
        // Numbers are tried first so that "10" sorts above "9"; as text it would sort below.
        // Strings that are not both numeric compare byte by byte, and a stored number against a
        // non-numeric bound gives nullopt.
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
            // A value that cannot be compared fails the bound. With an exclusive lower bound of 5,
            // a stored 5 compares as 0 and is refused, while an inclusive one lets it through.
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
        // The pointer keeps its concrete type so that exists_ can be set. matches then returns
        // before it consults the pattern, so objects count as well.
        auto query = std::make_unique<PatternQuery>(std::move(field), "*", false);
        query->exists_ = true;
        return query;
    }

    bool matches(const nlohmann::json& source, std::string_view, const Json& mappings) const override {
        const auto field = resolveField(field_, mappings);
        for (const auto* value : valuesOf(source, field)) {
            // Nulls are skipped before the exists test, so a field holding only null, like one
            // holding an empty array, counts as absent.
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
            // Words from analyze are lower-cased whatever caseInsensitive_ says, so the pattern
            // meets "quick" when the stored text is "Quick".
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
    // Zero makes the should clauses optional, and without scores they are then not evaluated at
    // all. A minimum above the number of should clauses can never be met.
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
            // Counting stops once the minimum is reached: with a minimum of 2 and three clauses,
            // two early hits leave the third unevaluated.
            if (matched >= minimumShould) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<Query> matchAllClause() {
    return std::make_unique<Everything>();
}

std::unique_ptr<Query> matchNoneClause() {
    return std::make_unique<MatchNone>();
}

std::unique_ptr<Query> termsClause(std::string field, std::vector<nlohmann::json> terms) {
    return std::make_unique<TermsQuery>(std::move(field), std::move(terms));
}

std::unique_ptr<Query> matchClause(std::vector<std::string> fields, std::string text, MatchMode mode) {
    return std::make_unique<MatchQuery>(std::move(fields), std::move(text), mode);
}

std::unique_ptr<Query> idsClause(std::vector<std::string> ids) {
    return std::make_unique<IdsQuery>(std::move(ids));
}

std::unique_ptr<Query> rangeClause(std::string field, std::optional<RangeBound> lower,
                                   std::optional<RangeBound> upper) {
    return std::make_unique<RangeQuery>(std::move(field), std::move(lower), std::move(upper));
}

std::unique_ptr<Query> patternClause(std::string field, std::string pattern, bool caseInsensitive) {
    return std::make_unique<PatternQuery>(std::move(field), std::move(pattern), caseInsensitive);
}

std::unique_ptr<Query> existsClause(std::string field) {
    return PatternQuery::exists(std::move(field));
}

// Takes ownership of the child clauses. The minimum is used as given, so the caller must have
// settled any default for it.
std::unique_ptr<Query> boolClause(BoolClauses clauses) {
    auto query = std::make_unique<BoolQuery>();
    query->must = std::move(clauses.must);
    query->should = std::move(clauses.should);
    query->mustNot = std::move(clauses.mustNot);
    query->minimumShould = clauses.minimumShould;
    return query;
}

// Results are appended, so out is not cleared first. Arrays are opened before the path is
// examined, which flattens them at any depth, the last level included, and makes an empty array
// add nothing.
void collectValues(const nlohmann::json& node, std::string_view path,
                   std::vector<const nlohmann::json*>& out) {
    if (node.is_array()) {
        for (const auto& element : node) {
            collectValues(element, path, out);
        }
        return;
    }
    // With the path used up the node itself is the result, even if it is null or an object.
    if (path.empty()) {
        out.push_back(&node);
        return;
    }
    if (!node.is_object()) {
        return;
    }
    // The key may itself hold dots ({"a.b": 1}), so try every split point, longest key first.
    std::size_t end = path.size();
    // For "a.b.c" the keys tried are "a.b.c", "a.b" with "c" left over, then "a" with "b.c" left
    // over. A hit does not end the loop: {"a.b": 1, "a": {"b": 2}} yields both 1 and 2 for "a.b".
    while (true) {
        const auto it = node.find(std::string(path.substr(0, end)));
        if (it != node.end()) {
            collectValues(*it, end == path.size() ? std::string_view{} : path.substr(end + 1), out);
        }
        const auto dot = end == 0 ? std::string_view::npos : path.rfind('.', end - 1);
        // A dot at position 0 would leave an empty key, so the search ends there.
        if (dot == std::string_view::npos || dot == 0) {
            break;
        }
        end = dot;
    }
}

// For example "Foo-bar_2 baz" gives "foo", "bar_2" and "baz": an underscore joins a word, while
// other ASCII punctuation and spaces end it.
std::vector<std::string> analyze(std::string_view text) {
    // The standard analyzer, roughly: lower-cased words, and every CJK ideograph a word of its own.
    std::vector<std::string> tokens;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) {
            tokens.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before the next word
            // starts.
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
        // The lead byte gives the length of the UTF-8 sequence; a stray continuation byte counts
        // as 1.
        std::size_t length = c >= 0xF0 ? 4 : (c >= 0xE0 ? 3 : (c >= 0xC0 ? 2 : 1));
        // Clipping keeps a sequence cut off at the end of the text from being read past it. It
        // also means that a length of 3 below guarantees two more bytes.
        length = std::min(length, text.size() - i);
        std::uint32_t codePoint = 0;
        if (length == 3) {
            // The bytes E4 B8 AD give 0x4000 + 0xE00 + 0x2D = 0x4E2D. Sequences of other lengths
            // keep code point 0 and so fall outside the ranges below, all of which need three
            // bytes.
            codePoint = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        }
        // Beyond ideographs this takes in Japanese kana and Korean syllables, so each of those
        // characters becomes a token too.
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
            // Other non-ASCII characters join the current word unchanged. Only ASCII is
            // lower-cased, so "É" keeps its case.
            current.append(text.substr(i, length));
        }
        i += length;
    }
    // The last word has no separator after it to push it out.
    flush();
    return tokens;
}

}  // namespace fakecluster
