#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace varnel {

// JSON text of a value. Invalid UTF-8 (a hostile reply, a broken file) is replaced by U+FFFD
// instead of throwing; non-ASCII text is written as UTF-8, not escaped.
std::string jsonText(const nlohmann::json& value, int indent = -1, char indentChar = ' ');

}  // namespace varnel
