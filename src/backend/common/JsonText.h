#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace varnel {

// JSON text of a value. Invalid UTF-8 (a hostile reply, a broken file) is replaced by U+FFFD
// instead of throwing; non-ASCII text is written as UTF-8, not escaped.
std::string jsonText(const nlohmann::json& value, int indent = -1, char indentChar = ' ');

// Lays out compact text as jsonText writes it (no white space outside strings) exactly as
// jsonText(value, indent) would, handing it to `put` in pieces of about 64 KiB, so a large
// value's indented text never exists whole. Returns the length of the whole; a `put` that
// does nothing measures it.
std::size_t writeIndentedJson(std::string_view compact, int indent,
                              const std::function<void(std::string_view)>& put);
}  // namespace varnel
