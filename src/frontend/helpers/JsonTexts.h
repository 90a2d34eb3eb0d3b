#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace varnel::frontend {

// JSON text with one member or element per line, one space per level; null, "", 0 and false
// (the values that count as absent) give the empty text.
QString prettyJson(const nlohmann::json& value);

// True when the whole text is one JSON value: an object, array, number, string, true, false
// or null, with white space around it allowed.
bool isJson(const QString& text);

// A number as the shortest decimal text that reads back as the same value: 100.0 as "100",
// 0.1 as "0.1", 1e21 as "1e+21".
QString numberText(double value);

// How a value reads in a cell: a text as it is, a number in its shortest form, true/false,
// null as the empty text, arrays and objects as compact JSON.
QString displayText(const nlohmann::json& value);

}  // namespace varnel::frontend
