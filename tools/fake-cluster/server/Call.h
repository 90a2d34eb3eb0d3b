#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakecluster {

// One request as the handlers see it: decoded path segments, path and query parameters, the raw body.
struct Call {
    std::string method;
    std::string uri;  // the request target as sent, for the cluster's messages
    std::vector<std::string> segments;
    std::map<std::string, std::string> pathParams;
    std::multimap<std::string, std::string> query;
    std::string_view body;

    // Path parameters first, then the query string.
    std::optional<std::string> param(std::string_view name) const;
    std::string paramOr(std::string_view name, std::string fallback) const;
    // Present with any value but "false" (a bare "?pretty" counts).
    bool flag(std::string_view name) const;
    bool hasBody() const;
};

}  // namespace fakecluster
