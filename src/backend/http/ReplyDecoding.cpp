#include "backend/http/ReplyDecoding.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <vector>

#include "backend/common/JsonText.h"

namespace varnel::http {
namespace {

std::string trimmedLower(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    std::string out(text.substr(begin, end - begin));
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// nlohmann prefixes its texts with "[json.exception.parse_error.101] "; the rest is the message.
std::string withoutExceptionTag(const char* what) {
    std::string_view text(what);
    if (text.starts_with("[json.exception.")) {
        if (auto close = text.find("] "); close != std::string_view::npos) {
            text.remove_prefix(close + 2);
        }
    }
    return std::string(text);
}

// Writes the compact text of a value as the parser reports it. Everything goes into one
// output in the order read; an object, once closed, puts its members in key order in place.
class Compactor {
public:
    using json = nlohmann::json;

    explicit Compactor(std::string& out)
        : out_(out),
          writer_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                  json::error_handler_t::replace) {}

    const std::string& error() const { return error_; }

    bool null() { return scalar(json(nullptr)); }
    bool boolean(bool value) { return scalar(json(value)); }
    bool number_integer(json::number_integer_t value) { return scalar(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return scalar(json(value)); }
    bool string(std::string& value) { return scalar(json(std::move(value))); }
    bool binary(json::binary_t&) { return true; }  // JSON text has none

    bool start_object(std::size_t) {
        frames_.push_back({true, {}});
        out_ += '{';
        return true;
    }
    bool key(std::string& name) {
        frames_.back().members.push_back({std::move(name), out_.size()});
        writer_.dump(json(frames_.back().members.back().key), false, false, 0);
        out_ += ':';
        return true;
    }
    bool end_object() {
        if (frames_.back().members.empty()) {
            out_ += '}';
        } else {
            sortMembers(frames_.back().members);
            out_.back() = '}';  // every member ends with its separator
        }
        frames_.pop_back();
        return valueDone();
    }
    bool start_array(std::size_t) {
        frames_.push_back({false, {}});
        out_ += '[';
        return true;
    }
    bool end_array() {
        if (out_.back() == '[') {
            out_ += ']';
        } else {
            out_.back() = ']';
        }
        frames_.pop_back();
        return valueDone();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = withoutExceptionTag(e.what());
        return false;
    }

private:
    struct Member {
        std::string key;
        std::size_t start;  // of its text in the output
    };
    struct Frame {
        bool object;
        std::vector<Member> members;
    };

    // Up to this many bytes of members are reordered through a copy; larger objects with few
    // members are reordered by rotating in place, so a reply's outermost object never costs a
    // second copy of the reply.
    static constexpr std::size_t kCopyReorderBytes = std::size_t{1} << 20;
    static constexpr std::size_t kRotateReorderMembers = 64;

    bool scalar(const json& value) {
        writer_.dump(value, false, false, 0);
        return valueDone();
    }
    bool valueDone() {
        if (!frames_.empty()) {
            out_ += ',';
        }
        return true;
    }

    // The members as the value type holds them: by key, the last of equal keys.
    void sortMembers(const std::vector<Member>& members) {
        const std::size_t count = members.size();
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return members[a].key < members[b].key; });
        std::vector<std::size_t> kept;
        kept.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 1 < count && members[order[i]].key == members[order[i + 1]].key) {
                continue;  // a later member of the same key replaces it
            }
            kept.push_back(order[i]);
        }
        bool inOrder = kept.size() == count;
        for (std::size_t i = 0; inOrder && i < count; ++i) {
            inOrder = kept[i] == i;
        }
        if (inOrder) {
            return;
        }
        const std::size_t regionStart = members.front().start;
        const std::size_t regionEnd = out_.size();
        auto end = [&](std::size_t i) { return i + 1 < count ? members[i + 1].start : regionEnd; };
        if (regionEnd - regionStart <= kCopyReorderBytes || count > kRotateReorderMembers) {
            std::string reordered;
            reordered.reserve(regionEnd - regionStart);
            for (std::size_t i : kept) {
                reordered.append(out_, members[i].start, end(i) - members[i].start);
            }
            out_.replace(regionStart, regionEnd - regionStart, reordered);
            return;
        }
        // Rotate each kept member, in key order, to the front of the unordered rest.
        std::vector<std::size_t> layout(count);  // member indexes in their present order
        std::iota(layout.begin(), layout.end(), std::size_t{0});
        auto length = [&](std::size_t i) { return end(i) - members[i].start; };
        std::size_t front = regionStart;
        for (std::size_t placed = 0; placed < kept.size(); ++placed) {
            const auto at =
                std::find(layout.begin() + static_cast<std::ptrdiff_t>(placed), layout.end(), kept[placed]);
            std::size_t from = front;
            for (auto it = layout.begin() + static_cast<std::ptrdiff_t>(placed); it != at; ++it) {
                from += length(*it);
            }
            const auto base = out_.begin();
            std::rotate(base + static_cast<std::ptrdiff_t>(front), base + static_cast<std::ptrdiff_t>(from),
                        base + static_cast<std::ptrdiff_t>(from + length(kept[placed])));
            std::rotate(layout.begin() + static_cast<std::ptrdiff_t>(placed), at, at + 1);
            front += length(kept[placed]);
        }
        out_.erase(front, regionEnd - front);  // the members replaced by later ones of their key
    }

    std::string& out_;
    nlohmann::detail::serializer<json> writer_;
    std::vector<Frame> frames_;
    std::string error_;
};

const char* typeNameOfText(const std::string& text) {
    switch (text.empty() ? 'n' : text.front()) {
        case '{':
            return "object";
        case '[':
            return "array";
        case '"':
            return "string";
        case 'n':
            return "null";
        case 't':
        case 'f':
            return "boolean";
        default:
            return "number";
    }
}

bool decodes(const HttpReply& reply, ResultTarget target) {
    return target != ResultTarget::None && reply.status >= 200 && reply.status <= 299 && reply.status != 204;
}

// What came back instead of JSON (a proxy's HTML page, a text table), for the error text.
std::string notJsonError(const HttpReply& reply) {
    constexpr std::size_t kShownCharacters = 200;
    std::size_t end = 0;
    for (std::size_t count = 0; end < reply.body.size() && count < kShownCharacters; ++count) {
        ++end;
        while (end < reply.body.size() && (static_cast<unsigned char>(reply.body[end]) & 0xC0) == 0x80) {
            ++end;  // a UTF-8 continuation byte belongs to the character before
        }
    }
    std::string text = "reply is not JSON (Content-Type: " +
                       (reply.contentType.empty() ? std::string("none") : reply.contentType) +
                       "): " + reply.body.substr(0, end);
    if (end < reply.body.size()) {
        text += "…";
    }
    return text;
}

}  // namespace

bool jsonNestingWithinLimit(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNesting) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

bool isJsonMediaType(std::string_view contentType) {
    std::string mediaType = trimmedLower(contentType.substr(0, contentType.find(';')));
    std::size_t slash = mediaType.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    std::string_view main = std::string_view(mediaType).substr(0, slash);
    std::string_view sub = std::string_view(mediaType).substr(slash + 1);
    return (main == "application" || main == "text") && sub.find("json") != std::string_view::npos;
}

DecodedReply parseJson(std::string_view text) {
    DecodedReply out;
    if (!jsonNestingWithinLimit(text)) {
        out.error = "JSON nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
        return out;
    }
    try {
        out.value = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        out.value = nullptr;
        out.error = withoutExceptionTag(e.what());
    } catch (const std::exception& e) {
        out.value = nullptr;
        out.error = e.what();
    }
    return out;
}

CompactJson compactJson(std::string_view text) {
    CompactJson out;
    if (!jsonNestingWithinLimit(text)) {
        out.error = "JSON nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
        return out;
    }
    try {
        // Compact text is rarely longer than what the cluster sent.
        out.text.reserve(text.size() + text.size() / 16 + 16);
        Compactor compactor(out.text);
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &compactor)) {
            out.error = compactor.error();
        }
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    if (!out.error.empty()) {
        out.text = std::string();
    }
    return out;
}

CompactJson decodeReplyText(const HttpReply& reply, ResultTarget target) {
    if (!decodes(reply, target)) {
        return {};
    }
    if (!isJsonMediaType(reply.contentType)) {
        return {{}, notJsonError(reply)};
    }
    CompactJson out = compactJson(reply.body);
    if (!out.error.empty()) {
        return out;
    }
    const char* type = typeNameOfText(out.text);
    const char* wanted = target == ResultTarget::Object ? "object" : "list";
    if (std::string_view(type) != (target == ResultTarget::Object ? "object" : "array")) {
        out.error = std::string("cannot decode ") + type + " into " + wanted;
        out.text = std::string();
    }
    return out;
}

DecodedReply decodeReply(const HttpReply& reply, ResultTarget target) {
    if (!decodes(reply, target)) {
        return {};
    }
    if (!isJsonMediaType(reply.contentType)) {
        return {nullptr, notJsonError(reply)};
    }
    DecodedReply out = parseJson(reply.body);
    if (!out.error.empty()) {
        return out;
    }
    bool fits = target == ResultTarget::Object ? out.value.is_object() : out.value.is_array();
    if (!fits) {
        out.error = std::string("cannot decode ") + out.value.type_name() + " into " +
                    (target == ResultTarget::Object ? "object" : "list");
        out.value = nullptr;
    }
    return out;
}

std::string replyAsShownText(const HttpReply& reply) {
    if (isJsonMediaType(reply.contentType) && !reply.body.empty()) {
        if (CompactJson compact = compactJson(reply.body); compact.error.empty()) {
            return std::move(compact.text);
        }
    }
    return jsonText(nlohmann::json(reply.body));
}

}  // namespace varnel::http
