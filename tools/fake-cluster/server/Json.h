#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace fakecluster {

// Replies keep members in the order Elasticsearch writes them.
using Json = nlohmann::ordered_json;

// Compact; bytes that are not UTF-8 (from a hostile path, say) become U+FFFD instead of throwing.
inline std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendEscaped(std::string& out, std::string_view text);
std::string jsonQuoted(std::string_view text);

// Re-indents valid JSON text the way the cluster's "pretty" output looks, ending in a line feed.
std::string prettyJson(std::string_view json);

// Nesting deeper than this is refused before parsing, so no recursive walk can exhaust the stack.
constexpr int kMaxJsonDepth = 256;
int jsonDepth(std::string_view text);

struct JsonParseFailure {
    std::string reason;
};
// Parses a request body; failures carry a reason in the cluster's wording.
std::optional<Json> parseJson(std::string_view text, JsonParseFailure* failure);

bool isValidUtf8(std::string_view text);

std::string base64Encode(std::string_view bytes, bool urlSafe);
std::optional<std::string> base64Decode(std::string_view text);

std::string randomBase64Id(std::size_t bytes);
std::uint64_t randomNumber();
std::int64_t nowMillis();

// A setting or cell value as the cluster prints it: texts unquoted, everything else as JSON.
std::string scalarText(const Json& value);

}  // namespace fakecluster
