#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Json.h"

namespace fakecluster {

inline constexpr const char* kJsonType = "application/json";
inline constexpr const char* kTextType = "text/plain; charset=UTF-8";

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = kJsonType;
    std::vector<std::pair<std::string, std::string>> headers;
};

inline Reply jsonReply(int status, const Json& body) {
    return Reply{status, dumpJson(body), kJsonType, {}};
}
inline Reply rawJsonReply(int status, std::string body) {
    return Reply{status, std::move(body), kJsonType, {}};
}
inline Reply textReply(int status, std::string body) {
    return Reply{status, std::move(body), kTextType, {}};
}

}  // namespace fakecluster
