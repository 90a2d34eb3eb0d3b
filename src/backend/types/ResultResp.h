#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace varnel {

// Reply of a cluster operation whose result is one JSON object. A non-empty err means
// failure whatever result holds. A null result reaches the user interface as null.
struct ResultResp {
    nlohmann::json result;  // an object, or null when there is none
    std::string err;
};

// The same for operations whose result is a list.
struct ResultsResp {
    nlohmann::json results;  // an array, or null when there is none
    std::string err;
};

void to_json(nlohmann::json& j, const ResultResp& r);
void from_json(const nlohmann::json& j, ResultResp& r);
void to_json(nlohmann::json& j, const ResultsResp& r);
void from_json(const nlohmann::json& j, ResultsResp& r);

}  // namespace varnel
