#include "backend/http/ReplyDecoding.h"

#include <cctype>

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

DecodedReply decodeReply(const HttpReply& reply, ResultTarget target) {
    if (target == ResultTarget::None || reply.status < 200 || reply.status > 299 || reply.status == 204 ||
        !isJsonMediaType(reply.contentType)) {
        return {};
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

}  // namespace varnel::http
