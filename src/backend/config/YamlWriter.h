#pragma once

#include <string>
#include <string_view>

// The block-style YAML the settings and history files are written in: four-space
// indentation, "" for an empty text, double quotes for a text that would read as another
// value or needs escapes, a literal block for a text of several lines.
namespace varnel::yaml {

// Appends "key: value\n" at `column`; a literal block's lines go four columns deeper.
void appendEntry(std::string& out, int column, std::string_view key, std::string_view value);
void appendEntry(std::string& out, int column, std::string_view key, long long value);
void appendEntry(std::string& out, int column, std::string_view key, bool value);

// A one-line scalar: plain when that reads back as the same text, else double-quoted.
std::string inlineScalar(std::string_view text);
std::string doubleQuoted(std::string_view text);

}  // namespace varnel::yaml
