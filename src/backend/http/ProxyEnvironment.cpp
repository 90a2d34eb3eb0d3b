#include "backend/http/ProxyEnvironment.h"

#include <cstdlib>

namespace varnel::http {
namespace {

std::string firstSet(const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return value;
        }
    }
    return {};
}

}  // namespace

ProxyChoice proxyFromEnvironment(std::string_view scheme) {
    ProxyChoice choice;
    choice.proxy =
        scheme == "https" ? firstSet("HTTPS_PROXY", "https_proxy") : firstSet("HTTP_PROXY", "http_proxy");
    choice.noProxy = firstSet("NO_PROXY", "no_proxy");
    return choice;
}

}  // namespace varnel::http
