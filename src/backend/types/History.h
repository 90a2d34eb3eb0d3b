#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace varnel {

// One REST console history entry. The time stamp is "timestamp" in JSON and "time" in YAML.
struct History {
    std::int64_t time = 0;  // milliseconds since the Unix epoch
    std::string method;
    std::string path;
    std::string dsl;

    bool operator==(const History&) const = default;
};

void to_json(nlohmann::json& j, const History& h);
void from_json(const nlohmann::json& j, History& h);

}  // namespace varnel
