#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel::http {

// A request URL checked and normalised before anything is sent.
struct RequestUrl {
    std::string text;     // what the transport is given (spaces and non-ASCII bytes escaped)
    std::string display;  // as written, with the default scheme put in: for error texts
    std::string scheme;   // "http" or "https"
    std::string error;    // why the URL is unusable; empty when usable

    bool ok() const { return error.empty(); }
};

// Parses a joined URL. "//host:port/…" takes the default scheme; a URL without a scheme
// ("127.0.0.1:9200/…"), with a scheme other than http or https, or without a host fails.
// The path is kept as written (no dot-segment removal); a fragment is not sent.
RequestUrl parseRequestUrl(std::string_view joined, std::string_view defaultScheme);

// Where an absolute URL points, as "scheme://host:port" in lower case with the port always
// written; empty when it does not parse.
std::string urlOrigin(std::string_view url);

// A redirect's Location resolved against the URL that answered.
struct RedirectTarget {
    std::string origin;   // as urlOrigin gives it; empty when it has none
    std::string display;  // for error texts: no user information, no query (either may hold a secret)
};
// Nothing when the location does not resolve to a URL at all.
std::optional<RedirectTarget> resolveRedirect(std::string_view base, std::string_view location);

// The URL with the password of any user information replaced, for error texts and logs.
std::string redactUrl(std::string_view url);

// "Get", "Post", "Delete": the method as transport errors name it.
std::string methodForMessage(std::string_view method);

// An HTTP method is a token: letters, digits and !#$%&'*+-.^_`|~.
bool isValidMethod(std::string_view method);

// "Get \"url\": cause", the form of every transport error.
std::string transportError(std::string_view method, std::string_view url, std::string_view cause);

}  // namespace varnel::http
