#include "backend/types/HostCredentials.h"

#include <string>
#include <string_view>

namespace varnel {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The HTTP client decodes the user information of a URL before sending it; a stray % stays.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

void moveHostCredentials(Connect& connect) {
    const std::string_view host = connect.host;
    std::size_t authorityStart = host.find("://");
    if (authorityStart == std::string_view::npos) {
        if (!host.starts_with("//")) {
            return;
        }
        authorityStart = 2;
    } else {
        authorityStart += 3;
    }
    std::size_t authorityEnd = host.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) {
        authorityEnd = host.size();
    }
    const std::string_view authority = host.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return;
    }
    if (connect.secretUnavailable && connect.password.empty()) {
        return;
    }
    const std::string_view userInfo = authority.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    const std::string user = percentDecoded(userInfo.substr(0, colon));
    const std::string password =
        colon == std::string_view::npos ? std::string() : percentDecoded(userInfo.substr(colon + 1));
    if (connect.username.empty() || connect.password.empty()) {
        if (connect.username.empty()) {
            connect.username = user;
        }
        if (connect.password.empty()) {
            connect.password = password;
        }
    }
    connect.host =
        std::string(host.substr(0, authorityStart)) + std::string(host.substr(authorityStart + at + 1));
}

void moveHostCredentials(std::vector<Connect>& connects) {
    for (Connect& connect : connects) {
        moveHostCredentials(connect);
    }
}

}  // namespace varnel
