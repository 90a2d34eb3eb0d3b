#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// Member-by-member decoding of records: an absent or null member keeps the value it has,
// unknown members are ignored, and a member of the wrong type throws std::invalid_argument.
namespace varnel::jsonfields {

void read(const nlohmann::json& object, const char* key, std::string& out);
void read(const nlohmann::json& object, const char* key, std::int64_t& out);
void read(const nlohmann::json& object, const char* key, bool& out);

// Throws unless value is an object (or null, which the caller treats as "nothing to read").
void requireObject(const nlohmann::json& value, const char* recordName);

}  // namespace varnel::jsonfields
