#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::frontend {

// Where a text stops being JSON: a byte offset into its UTF-8 form and a short reason.
struct JsonSyntaxError {
    std::size_t offset = 0;
    QString reason;
};

// Checks the whole text against the JSON grammar (one value, whitespace around it allowed).
// Works without recursion, so hostile nesting depth cannot exhaust the stack.
std::optional<JsonSyntaxError> jsonSyntaxError(std::string_view utf8);

// The same text laid out anew: each member or element on its own line indented by `indent`
// spaces, or with no white space at all for a negative indent. Strings, numbers and key order
// are kept exactly as written, so reformatting never changes what a request means. Nothing
// when the text is not JSON.
std::optional<std::string> reformatJson(std::string_view utf8, int indent);

}  // namespace varnel::frontend
