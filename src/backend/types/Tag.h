#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace varnel {

// A published release: JSON keys name, tag_name, body.
struct Tag {
    std::string name;
    std::string tagName;
    std::string body;

    bool operator==(const Tag&) const = default;
};

void to_json(nlohmann::json& j, const Tag& t);
void from_json(const nlohmann::json& j, Tag& t);

}  // namespace varnel
