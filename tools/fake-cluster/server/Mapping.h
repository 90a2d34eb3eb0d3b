#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ErrorDocs.h"
#include "Json.h"

namespace fakecluster {

// The mapping of one index: field types under "properties", checked against incoming documents.
std::optional<Failure> validateMappings(const Json& mappings);
// Adds the properties of `update` to `mappings`; a field whose type would change is refused.
std::optional<Failure> mergeMappings(Json& mappings, const Json& update);

// Checks a document against the mapped types and maps its new fields the way dynamic mapping does.
std::optional<Failure> mapDocument(Json& mappings, const nlohmann::json& document, std::string_view id);

// The same checks without changing the mapping; `grows` is set when the document brings a field that
// dynamic mapping would add, and then only mapDocument gives the whole answer.
std::optional<Failure> checkDocument(const Json& mappings, const nlohmann::json& document,
                                     std::string_view id, bool& grows);

// Whether `source` is a JSON object that mapDocument would take without a change and without an error,
// decided without building the document. False says nothing more: the full path then decides.
bool fitsMapping(const Json& mappings, std::string_view source);

// The mapped type at a dotted path ("user.name", "title.keyword"), or empty when unmapped.
std::string fieldType(const Json& mappings, std::string_view path);

}  // namespace fakecluster
