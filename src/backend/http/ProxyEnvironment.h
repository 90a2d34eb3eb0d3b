#pragma once

#include <string>
#include <string_view>

namespace varnel::http {

// The proxy for one request, from HTTP_PROXY / HTTPS_PROXY / NO_PROXY (upper case first,
// then lower case) and from nothing else. An empty proxy means a direct connection.
struct ProxyChoice {
    std::string proxy;
    std::string noProxy;
};

ProxyChoice proxyFromEnvironment(std::string_view scheme);

}  // namespace varnel::http
