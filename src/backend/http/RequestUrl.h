#pragma once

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

// The URL with the password of any user information replaced, for error texts and logs.
std::string redactUrl(std::string_view url);

// "Get", "Post", "Delete": the method as transport errors name it.
std::string methodForMessage(std::string_view method);

// An HTTP method is a token: letters, digits and !#$%&'*+-.^_`|~.
bool isValidMethod(std::string_view method);

// "Get \"url\": cause", the form of every transport error.
std::string transportError(std::string_view method, std::string_view url, std::string_view cause);

}  // namespace varnel::http
