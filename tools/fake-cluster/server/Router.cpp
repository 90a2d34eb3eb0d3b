#include "Router.h"

#include <algorithm>

namespace fakecluster {

std::optional<std::string> Call::param(std::string_view name) const {
    const std::string key(name);
    if (auto it = pathParams.find(key); it != pathParams.end()) {
        return it->second;
    }
    if (auto it = query.find(key); it != query.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::string Call::paramOr(std::string_view name, std::string fallback) const {
    auto value = param(name);
    return value ? *value : std::move(fallback);
}

bool Call::flag(std::string_view name) const {
    auto value = param(name);
    return value && *value != "false";
}

bool Call::hasBody() const {
    return body.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

namespace {

bool isParameter(const std::string& part) {
    return part.size() > 2 && part.front() == '{' && part.back() == '}';
}

std::vector<std::string> splitMethods(std::string_view methods) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= methods.size()) {
        const auto end = std::min(methods.find(',', start), methods.size());
        if (end > start) {
            out.emplace_back(methods.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

void Router::add(std::string_view methods, std::string_view pattern, Handler handler) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < pattern.size()) {
        const auto end = std::min(pattern.find('/', start), pattern.size());
        if (end > start) {
            parts.emplace_back(pattern.substr(start, end - start));
        }
        start = end + 1;
    }
    auto route =
        std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) { return r.parts == parts; });
    if (route == routes_.end()) {
        routes_.push_back(Route{parts, {}});
        route = std::prev(routes_.end());
    }
    for (const auto& method : splitMethods(methods)) {
        route->handlers[method] = handler;
    }
}

Router::Match Router::find(const std::string& method, const std::vector<std::string>& segments) const {
    // Each candidate's rank: one flag per position, true where a parameter matched.
    std::vector<std::pair<std::vector<bool>, const Route*>> candidates;
    for (const auto& route : routes_) {
        if (route.parts.size() != segments.size()) {
            continue;
        }
        std::vector<bool> rank;
        bool matches = true;
        for (std::size_t i = 0; i < segments.size() && matches; ++i) {
            const bool parameter = isParameter(route.parts[i]);
            matches = parameter || route.parts[i] == segments[i];
            rank.push_back(parameter);
        }
        if (matches) {
            candidates.emplace_back(std::move(rank), &route);
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Match match;
    const std::string lookup = method == "HEAD" ? "GET" : method;
    for (const auto& [rank, route] : candidates) {
        auto handler = route->handlers.find(method);
        if (handler == route->handlers.end()) {
            handler = route->handlers.find(lookup);
        }
        if (handler != route->handlers.end()) {
            match.handler = &handler->second;
            for (std::size_t i = 0; i < segments.size(); ++i) {
                if (isParameter(route->parts[i])) {
                    match.params[route->parts[i].substr(1, route->parts[i].size() - 2)] = segments[i];
                }
            }
            return match;
        }
    }
    for (const auto& [rank, route] : candidates) {
        for (const auto& [name, handler] : route->handlers) {
            if (std::find(match.allowedMethods.begin(), match.allowedMethods.end(), name) ==
                match.allowedMethods.end()) {
                match.allowedMethods.push_back(name);
            }
        }
    }
    std::sort(match.allowedMethods.begin(), match.allowedMethods.end());
    return match;
}

std::string percentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> splitPath(std::string_view rawPath) {
    // Empty segments vanish, so "//_alias" is "/_alias" and "/index/" is "/index", as for the cluster.
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start < rawPath.size()) {
        const auto end = std::min(rawPath.find('/', start), rawPath.size());
        if (end > start) {
            segments.push_back(percentDecode(rawPath.substr(start, end - start)));
        }
        start = end + 1;
    }
    return segments;
}

}  // namespace fakecluster
