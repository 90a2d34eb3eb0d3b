#include "backend/http/RequestUrl.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace varnel::http {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
std::string_view schemeOf(std::string_view url) {
    if (url.empty() || !isAlpha(url[0])) {
        return {};
    }
    for (std::size_t i = 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':') {
            return url.substr(0, i);
        }
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return {};
}

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

std::string partOf(const UrlHandle& url, CURLUPart which, unsigned int flags = 0) {
    CurlText text;
    if (curl_url_get(url.get(), which, &text.text, flags) != CURLUE_OK || !text.text) {
        return {};
    }
    return text.text;
}

std::string originOf(const UrlHandle& url) {
    const std::string scheme = partOf(url, CURLUPART_SCHEME);
    const std::string host = partOf(url, CURLUPART_HOST);
    const std::string port = partOf(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme.empty() || host.empty() || port.empty()) {
        return {};
    }
    return lower(scheme) + "://" + lower(host) + ":" + port;
}

}  // namespace

std::string urlOrigin(std::string_view url) {
    UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return {};
    }
    return originOf(parsed);
}

std::optional<RedirectTarget> resolveRedirect(std::string_view base, std::string_view location) {
    UrlHandle target(curl_url());
    if (!target || curl_url_set(target.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    // Relative locations resolve against the URL that answered.
    if (curl_url_set(target.get(), CURLUPART_URL, std::string(location).c_str(), CURLU_ALLOW_SPACE) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    const std::string port = partOf(target, CURLUPART_PORT);
    return RedirectTarget{originOf(target),
                          partOf(target, CURLUPART_SCHEME) + "://" + partOf(target, CURLUPART_HOST) +
                              (port.empty() ? "" : ":" + port) + partOf(target, CURLUPART_PATH)};
}

RequestUrl parseRequestUrl(std::string_view joined, std::string_view defaultScheme) {
    RequestUrl out;
    std::string url(joined);
    out.display = url;
    if (url.starts_with("//")) {
        if (defaultScheme.empty()) {
            out.error = "unsupported protocol scheme \"\"";
            return out;
        }
        url = std::string(defaultScheme) + ":" + url;
        out.display = url;
    }
    std::string_view scheme = schemeOf(url);
    if (scheme.empty()) {
        out.error = "invalid URL: no scheme (write the host as http://host:port or https://host:port)";
        return out;
    }
    out.scheme = lower(scheme);
    if (out.scheme != "http" && out.scheme != "https") {
        out.error = "unsupported protocol scheme \"" + std::string(scheme) + "\"";
        return out;
    }
    if (url.compare(scheme.size(), 3, "://") != 0 || url.compare(scheme.size() + 3, 1, "/") == 0) {
        out.error = "invalid URL: no host";
        return out;
    }

    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle) {
        out.error = "invalid URL: out of memory";
        return out;
    }
    CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE | CURLU_URLENCODE);
    if (rc != CURLUE_OK) {
        out.error = std::string("invalid URL: ") + curl_url_strerror(rc);
        return out;
    }
    CurlText host;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK || !host.text || !*host.text) {
        out.error = "invalid URL: no host";
        return out;
    }
    curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);  // never sent
    CurlText full;
    rc = curl_url_get(handle.get(), CURLUPART_URL, &full.text, 0);
    if (rc != CURLUE_OK || !full.text) {
        out.error = std::string("invalid URL: ") + curl_url_strerror(rc);
        return out;
    }
    out.text = full.text;
    return out;
}

std::string redactUrl(std::string_view url) {
    std::size_t authorityStart = url.find("://");
    if (authorityStart == std::string_view::npos) {
        authorityStart = url.starts_with("//") ? 2 : std::string_view::npos;
    } else {
        authorityStart += 3;
    }
    if (authorityStart == std::string_view::npos) {
        return std::string(url);
    }
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) {
        authorityEnd = url.size();
    }
    std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    std::size_t colon = authority.find(':');
    if (colon == std::string_view::npos || colon > at) {
        return std::string(url);
    }
    std::string out(url.substr(0, authorityStart + colon + 1));
    out += "xxxxx";
    out += url.substr(authorityStart + at);
    return out;
}

std::string methodForMessage(std::string_view method) {
    if (method.empty()) {
        return "Get";
    }
    std::string out = lower(method);
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

bool isValidMethod(std::string_view method) {
    if (method.empty()) {
        return false;
    }
    for (char c : method) {
        if (isAlpha(c) || isDigit(c)) {
            continue;
        }
        switch (c) {
            case '!':
            case '#':
            case '$':
            case '%':
            case '&':
            case '\'':
            case '*':
            case '+':
            case '-':
            case '.':
            case '^':
            case '_':
            case '`':
            case '|':
            case '~':
                continue;
            default:
                return false;
        }
    }
    return true;
}

std::string transportError(std::string_view method, std::string_view url, std::string_view cause) {
    std::string out = methodForMessage(method);
    out += " \"";
    out += redactUrl(url);
    out += "\": ";
    out += cause;
    return out;
}

}  // namespace varnel::http
