#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Call.h"
#include "Reply.h"

namespace fakecluster {

using Handler = std::function<Reply(const Call&)>;

// Segment patterns like "{index}/_doc/{id}"; at every position a literal beats a parameter, as in the
// cluster's own path trie, and a path that matches but lacks the method answers 405.
class Router {
public:
    void add(std::string_view methods, std::string_view pattern, Handler handler);

    struct Match {
        const Handler* handler = nullptr;
        std::map<std::string, std::string> params;
        std::vector<std::string> allowedMethods;  // of every matching path, when handler is null
    };
    Match find(const std::string& method, const std::vector<std::string>& segments) const;

private:
    struct Route {
        std::vector<std::string> parts;  // "{name}" for a parameter
        std::map<std::string, Handler> handlers;
    };
    std::vector<Route> routes_;
};

std::vector<std::string> splitPath(std::string_view rawPath);
std::string percentDecode(std::string_view text);

}  // namespace fakecluster
