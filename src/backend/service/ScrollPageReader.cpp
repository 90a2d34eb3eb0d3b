// The export's reader of search replies: grammar, UTF-8 and the members it uses, in one pass.
#include "backend/service/ScrollPageReader.h"

#include <simdjson.h>

#include <bit>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel {

// What a value is to the export; a container's role decides its members' roles.
enum class ScrollPageReader::Role : std::uint8_t {
    Ignore,
    Reply,     // the document
    ScrollId,  // reply._scroll_id
    Hits,      // reply.hits
    Total,     // hits.total
    TotalValue,
    Relation,
    HitList,  // hits.hits
    Hit,
    Source,
    Id,
    Routing,
};

namespace {

// A source the hit does not carry still takes its place, so the file stays one JSON array.
constexpr std::string_view kMissingSource = "null";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
    if (isDigit(c)) {
        return static_cast<unsigned>(c - '0');
    }
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text of a string whose grammar was checked, escapes resolved; false for an unpaired
// surrogate, which no UTF-8 text holds.
bool unescape(std::string_view raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        const char escape = raw[++i];
        switch (escape) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto unit = [&](std::size_t at) {
                    return (hexValue(raw[at]) << 12) | (hexValue(raw[at + 1]) << 8) |
                           (hexValue(raw[at + 2]) << 4) | hexValue(raw[at + 3]);
                };
                std::uint32_t code = unit(i + 1);
                i += 4;
                if (code >= 0xDC00 && code <= 0xDFFF) {
                    return false;
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (i + 6 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u') {
                        return false;
                    }
                    const std::uint32_t low = unit(i + 3);
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                appendUtf8(out, code);
                break;
            }
            default:  // '"', '\\' or '/'
                out += escape;
        }
    }
    return true;
}

// A whole number of at most 64 bits, written without sign, fraction or exponent.
bool wholeNumber(std::string_view token, std::uint64_t& value) {
    if (token.empty() || !isDigit(token.front())) {
        return false;
    }
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc() && end == token.data() + token.size();
}

// Marks, among eight bytes, each quote, backslash and control character: the lowest mark is
// exact (higher ones may be false). Bytes of multi-byte UTF-8 sequences never match.
std::uint64_t attention(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    auto zeroBytes = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
    return control | zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\'));
}

}  // namespace

std::string ScrollPageReader::read(SearchPage& page) {
    page_ = &page;
    page.sources.clear();
    page.ids.clear();
    page.routings.clear();
    p_ = page.body.data();
    end_ = p_ + page.body.size();
    fault_ = "";
    shapeFault_ = nullptr;
    open_.clear();
    sawHits_ = false;
    sawList_ = false;
    const char* const begin = p_;
    // Checked apart, many bytes at a time: in the walk below every non-ASCII character would
    // end a run of plain bytes.
    badUtf8_ = !simdjson::validate_utf8(page.body);
    if (!document()) {
        return std::string(fault_) + " at byte " + std::to_string(p_ - begin);
    }
    if (badUtf8_) {
        return simdjson::error_message(simdjson::UTF8_ERROR);
    }
    if (shapeFault_) {
        return shapeFault_;
    }
    return {};
}

bool ScrollPageReader::fail(const char* fault) {
    fault_ = fault;
    return false;
}

void ScrollPageReader::wrongShape(const char* what) {
    if (!shapeFault_) {
        shapeFault_ = what;
    }
}

// Called before every value and after it: most often there is nothing to skip.
[[gnu::always_inline]] inline void ScrollPageReader::blanks() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') {
        return;
    }
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
        ++p_;
    }
}

// The grammar walk keeps its own stack, so a hostile reply nested a million deep costs
// memory in proportion, never the thread's stack.
bool ScrollPageReader::document() {
    for (;;) {
        blanks();  // a value starts here
        if (p_ == end_) {
            return fail("value expected");
        }
        const char* start = p_;
        const Role role = open_.empty()                       ? Role::Reply
                          : open_.back().role == Role::Ignore ? Role::Ignore
                                                              : roleOf(open_.back().role);
        const char c = *p_;
        if (role != Role::Ignore) {
            valueStarts(role, c);
        }
        if (c == '{' || c == '[') {
            ++p_;
            blanks();
            if (p_ != end_ && *p_ == (c == '{' ? '}' : ']')) {
                ++p_;
                if (role != Role::Ignore) {
                    valueEnds(role, start);
                    containerCloses(role);
                }
            } else {
                open_.push_back({c, role, start});
                if (c == '{' && !member()) {
                    return false;
                }
                continue;
            }
        } else {
            if (!scalar()) {
                return false;
            }
            if (role != Role::Ignore) {
                valueEnds(role, start);
            }
        }
        // after a value: close containers until the next value is due or the text ends
        for (;;) {
            blanks();
            if (open_.empty()) {
                return p_ == end_ || fail("unexpected text after the value");
            }
            if (p_ == end_) {
                return fail("unterminated object or array");
            }
            const bool inObject = open_.back().bracket == '{';
            if (*p_ == ',') {
                ++p_;
                if (inObject) {
                    blanks();
                    if (!member()) {
                        return false;
                    }
                }
                break;
            }
            if (*p_ != (inObject ? '}' : ']')) {
                return fail(inObject ? "',' or '}' expected" : "',' or ']' expected");
            }
            ++p_;
            const Open closed = open_.back();
            open_.pop_back();
            if (closed.role != Role::Ignore) {
                valueEnds(closed.role, closed.start);
                containerCloses(closed.role);
            }
        }
    }
}

// A member's name and its colon.
bool ScrollPageReader::member() {
    if (p_ == end_ || *p_ != '"') {
        return fail("member name expected");
    }
    const char* name = p_ + 1;
    escaped_ = false;
    if (!string()) {
        return false;
    }
    key_ = std::string_view(name, static_cast<std::size_t>(p_ - 1 - name));
    keyEscaped_ = escaped_;
    blanks();
    if (p_ == end_ || *p_ != ':') {
        return fail("':' expected");
    }
    ++p_;
    return true;
}

bool ScrollPageReader::scalar() {
    switch (*p_) {
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
    }
}

bool ScrollPageReader::literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
        return fail("invalid literal");
    }
    p_ += word.size();
    return true;
}

[[gnu::always_inline]] inline bool ScrollPageReader::digits() {
    const char* start = p_;
    while (p_ != end_ && isDigit(*p_)) {
        ++p_;
    }
    return p_ != start;
}

bool ScrollPageReader::number() {
    if (p_ != end_ && *p_ == '-') {
        ++p_;
    }
    if (p_ != end_ && *p_ == '0') {
        ++p_;
    } else if (!digits()) {
        return fail("invalid value");
    }
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (!digits()) {
            return fail("invalid number");
        }
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
            ++p_;
        }
        if (!digits()) {
            return fail("invalid number");
        }
    }
    return true;
}

// Moves to the next quote, backslash, control character or non-ASCII byte, eight bytes at a
// time.
[[gnu::always_inline]] inline void ScrollPageReader::skipPlainBytes() {
    // A local cursor: stores through this would otherwise follow every step.
    const char* p = p_;
#if defined(__SSE2__)
    // Sixteen bytes at a time.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    while (end_ - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl);
        const __m128i marks = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        if (const int mask = _mm_movemask_epi8(marks)) {
            p_ = p + std::countr_zero(static_cast<unsigned>(mask));
            return;
        }
        p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (end_ - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (const std::uint64_t marks = attention(word)) {
                p_ = p + std::countr_zero(marks) / 8;
                return;
            }
            p += sizeof word;
        }
    }
    while (p != end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) {
        ++p;
    }
    p_ = p;
}

bool ScrollPageReader::string() {
    ++p_;  // the opening quote
    for (;;) {
        skipPlainBytes();
        if (p_ == end_) {
            return fail("unterminated string");
        }
        const char c = *p_;
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c != '\\') {
            return fail("control character in a string");
        }
        escaped_ = true;
        if (++p_ == end_) {
            return fail("unterminated string");
        }
        if (*p_ == 'u') {
            if (end_ - p_ < 5 || !isHex(p_[1]) || !isHex(p_[2]) || !isHex(p_[3]) || !isHex(p_[4])) {
                return fail("invalid \\u escape");
            }
            p_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(*p_) == std::string_view::npos) {
            return fail("invalid escape");
        }
        ++p_;
    }
}

ScrollPageReader::Role ScrollPageReader::roleOf(Role container) {
    if (container == Role::Ignore || shapeFault_) {
        return Role::Ignore;
    }
    if (container == Role::HitList) {
        return Role::Hit;
    }
    std::string_view name = key_;
    std::string unescaped;
    if (keyEscaped_) {
        if (!unescape(name, unescaped)) {
            wrongShape(simdjson::error_message(simdjson::STRING_ERROR));
            return Role::Ignore;
        }
        name = unescaped;
    }
    switch (container) {
        case Role::Reply:
            return name == "_scroll_id" ? Role::ScrollId : name == "hits" ? Role::Hits : Role::Ignore;
        case Role::Hits:
            return name == "total" ? Role::Total : name == "hits" ? Role::HitList : Role::Ignore;
        case Role::Total:
            return name == "value" ? Role::TotalValue : name == "relation" ? Role::Relation : Role::Ignore;
        case Role::Hit:
            if (name == "_source") {
                return Role::Source;
            }
            if (identities_ && (name == "_id" || name == "_routing")) {
                return name == "_id" ? Role::Id : Role::Routing;
            }
            return Role::Ignore;
        default:
            return Role::Ignore;
    }
}

void ScrollPageReader::valueStarts(Role role, char first) {
    const bool number = first == '-' || isDigit(first);
    switch (role) {
        case Role::Reply:
            if (first != '{') {
                wrongShape("the reply is not a JSON object");
            }
            break;
        case Role::ScrollId:
            if (first != '"' && first != 'n') {
                wrongShape("_scroll_id is not a string");
            }
            break;
        case Role::Hits:
            if (first != '{') {
                wrongShape("hits is not an object");
            } else {
                sawHits_ = true;
                sawList_ = false;
            }
            break;
        case Role::Total:
            // Older clusters send a bare number, newer ones an object.
            page_->total.reset();
            if (first == '{') {
                totalCounted_ = false;
                totalExact_ = true;
            } else if (!number && first != 'n') {
                wrongShape("hits.total is neither a number nor an object");
            }
            break;
        case Role::TotalValue:
            if (!number) {
                wrongShape("hits.total.value is not a whole number");
            }
            break;
        case Role::HitList:
            if (first != '[') {
                wrongShape("hits.hits is not a list");
            } else {
                page_->sources.clear();
                page_->ids.clear();
                page_->routings.clear();
                sawList_ = true;
            }
            break;
        case Role::Hit:
            if (first != '{') {
                wrongShape("an element of hits.hits is not an object");
            } else {
                source_ = kMissingSource;
                id_ = {};
                routing_ = {};
            }
            break;
        default:
            break;
    }
}

void ScrollPageReader::valueEnds(Role role, const char* start) {
    if (shapeFault_) {
        return;
    }
    const std::string_view token(start, static_cast<std::size_t>(p_ - start));
    std::uint64_t count = 0;
    switch (role) {
        case Role::ScrollId:
            if (token.front() == '"' && !unescape(token.substr(1, token.size() - 2), page_->scrollId)) {
                wrongShape("_scroll_id is not a string");
            }
            break;
        case Role::Total:
            if (token.front() != '{' && token.front() != 'n') {
                if (wholeNumber(token, count)) {
                    page_->total = count;
                } else {
                    wrongShape("hits.total is not a whole number");
                }
            }
            break;
        case Role::TotalValue:
            if (wholeNumber(token, count)) {
                totalValue_ = count;
                totalCounted_ = true;
            } else {
                wrongShape("hits.total.value is not a whole number");
            }
            break;
        case Role::Relation: {
            // A relation of "gte" makes the value a lower bound only, which bounds nothing.
            std::string relation;
            totalExact_ = token.front() == '"' && unescape(token.substr(1, token.size() - 2), relation) &&
                          relation == "eq";
            break;
        }
        case Role::Source:
            source_ = token;
            break;
        case Role::Id:
            id_ = token;
            break;
        case Role::Routing:
            routing_ = token;
            break;
        default:
            break;
    }
}

void ScrollPageReader::containerCloses(Role role) {
    if (shapeFault_) {
        return;
    }
    switch (role) {
        case Role::Reply:
            // A reply without hits is no end of the index: ending there would report a
            // cut-short export as complete, and keeping the previous page would write it
            // again, forever.
            if (!sawHits_) {
                wrongShape("the reply has no hits");
            }
            break;
        case Role::Hits:
            if (!sawList_) {
                wrongShape("hits has no hits list");
            }
            break;
        case Role::Total:
            if (totalCounted_ && totalExact_) {
                page_->total = totalValue_;
            }
            break;
        case Role::Hit:
            page_->sources.push_back(source_);
            if (identities_) {
                page_->ids.push_back(id_);
                page_->routings.push_back(routing_);
            }
            break;
        default:
            break;
    }
}

}  // namespace varnel
