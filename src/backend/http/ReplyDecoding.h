#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "backend/http/HttpMessage.h"

namespace varnel::http {

// What an operation expects a JSON reply to be.
enum class ResultTarget { None, Object, List };

struct DecodedReply {
    nlohmann::json value;  // null when the reply was not decoded
    std::string error;     // the decoder's text when decoding failed
};

// A media type whose main type is application or text and whose subtype contains "json",
// ignoring case and parameters: application/json; charset=UTF-8,
// application/vnd.elasticsearch+json;compatible-with=8.
bool isJsonMediaType(std::string_view contentType);

// Decodes a 2xx reply other than 204 into the target. One without a JSON media type fails
// with a text naming its content type and its first 200 characters; non-2xx replies and 204
// are not decoded. Never throws.
DecodedReply decodeReply(const HttpReply& reply, ResultTarget target);

// Deeper nesting than this is refused: JSON values are copied and encoded recursively.
inline constexpr std::size_t kMaxJsonNesting = 512;

// Whether the text's [ and { outside strings nest at most kMaxJsonNesting deep. Checks
// nothing else, so it is cheap to ask before parsing.
bool jsonNestingWithinLimit(std::string_view text);

// Parses JSON text into any value; the error text is the decoder's. Nesting is bounded so
// a hostile reply cannot exhaust the stack of later consumers.
DecodedReply parseJson(std::string_view text);

// A JSON value as the compact text jsonText writes for it (members sorted by key, the last of
// repeated keys kept, numbers and strings as the value type writes them), made from JSON text
// without building the value, which costs about seven bytes per byte of text.
struct CompactJson {
    std::string text;   // empty when the text was not JSON
    std::string error;  // exactly parseJson's error for the same text
};
CompactJson compactJson(std::string_view text);

// decodeReply's judgement, with the value as compact text (empty when not decoded).
CompactJson decodeReplyText(const HttpReply& reply, ResultTarget target);

// A reply as the console shows it, as compact JSON text: the JSON value of a JSON reply
// whatever its kind, or for any other reply (a _cat table, text/plain, NDJSON, JSON that does
// not parse) the body itself as a JSON string.
std::string replyAsShownText(const HttpReply& reply);

}  // namespace varnel::http
