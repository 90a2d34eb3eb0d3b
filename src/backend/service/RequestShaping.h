#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::service {

// A body value as requests carry it: a text verbatim, an object or list as compact JSON,
// anything else (a number, a flag, null) as no body.
std::optional<std::string> bodyFromValue(const nlohmann::json& value);

// The console's body: a text verbatim, an object or list as compact JSON; none for an empty
// or blank text and for any other value.
std::optional<std::string> consoleBody(const nlohmann::json& value);

// Whether a console request's body goes as NDJSON: for the bulk and multi-search endpoints,
// or when its non-blank lines are several JSON documents.
bool isNdjsonRequest(std::string_view path, std::string_view body);

// NDJSON as sent: the text verbatim, with the final newline the server requires.
std::string ndjsonBody(std::string body);

// A value (an index name, a task id) as one URL path segment: unreserved characters and
// $&+:=@*, stay, every other byte becomes %XX with upper-case hex digits, so "foo/_close" or
// "<logs-{now/d}>" stays one name. "*" and "," separate nothing in a path and keep wildcard
// and index lists readable.
std::string escapePathSegment(std::string_view text);

// A value as one query value: unreserved characters and *, stay, every other byte (& = + #
// and space included) becomes %XX.
std::string escapeQueryValue(std::string_view text);

// "open" → "_close", "close" → "_open", anything else → "".
std::string openCloseAction(std::string_view status);

struct IndexBody {
    std::string text;  // compact JSON, when err is empty
    std::string err;
};

// The create-index body: settings with the two counts, and mappings parsed from a
// non-empty mapping text (an object or the literal null; anything else fails).
IndexBody createIndexBody(int shards, int replicas, std::string_view mapping);

// The search body of the first ten documents of an index.
const std::string& firstDocumentsQuery();

}  // namespace varnel::service
