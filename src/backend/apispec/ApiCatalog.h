#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::apispec {

// The REST API as the generated data file describes it (tools/api-spec/README.md), indexed
// for matching typed paths against the endpoints' URL patterns.
class ApiCatalog {
public:
    struct Param {
        std::string name;
        std::string type;
        std::vector<std::string> options;
        std::string defaultValue;  // as text; empty when none
    };
    struct Api {
        std::string name;
        std::string stability;
        std::string docUrl;
        std::string since;
        std::string body;  // "optional", "required" or empty
        nlohmann::json bodyType;
        std::vector<Param> params;
    };
    struct Segment {
        std::string text;  // the literal, or the part's name when `part`
        bool part = false;
    };
    struct Endpoint {
        std::size_t api = 0;
        std::string pattern;
        std::vector<Segment> segments;
        std::vector<std::string> methods;
    };
    struct Match {
        const Endpoint* endpoint = nullptr;
        const Api* api = nullptr;
    };

    // Reads the data file's text; throws std::runtime_error with the reason when it is not one.
    static ApiCatalog fromText(std::string_view text);

    const std::vector<Api>& apis() const { return apis_; }
    const std::vector<Endpoint>& endpoints() const { return endpoints_; }
    const nlohmann::json& types() const { return types_; }
    const std::vector<Param>& commonParams() const { return commonParams_; }

    // The endpoint whose pattern the whole path (query text ignored) fits best: literal
    // segments count over parts, an endpoint that takes `method` over one that does not
    // (an empty method takes any).
    std::optional<Match> match(std::string_view method, std::string_view path) const;

    // Whether an endpoint takes the method (an empty method takes any).
    static bool allows(const Endpoint& endpoint, std::string_view method);
    // Whether a typed segment can stand for the pattern's segment.
    static bool fits(const Segment& segment, std::string_view typed);
    // The path's segments: empty ones dropped, the query text cut off.
    static std::vector<std::string_view> splitPath(std::string_view path);

private:
    std::vector<Api> apis_;
    std::vector<Endpoint> endpoints_;
    std::vector<Param> commonParams_;
    nlohmann::json types_;
};

}  // namespace varnel::apispec
