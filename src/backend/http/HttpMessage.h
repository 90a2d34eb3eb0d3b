#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel::http {

struct HttpRequest {
    std::string method;               // sent unchanged; empty means GET
    std::string url;                  // as joined by the caller; the client parses it
    std::optional<std::string> body;  // sent byte for byte, on any method but HEAD
    std::vector<std::pair<std::string, std::string>> headers;  // beside the client's defaults
    std::size_t maxReplyBytes = 0;  // the largest reply body admitted; 0: the client's
};

struct HttpReply {
    long status = 0;
    std::string reason;       // reason phrase of the status line, possibly empty
    std::string contentType;  // of the final reply, empty when absent
    std::string body;

    // "503 Service Unavailable": the status with its reason phrase (the standard one when
    // the server sent none).
    std::string statusText() const;
};

// The outcome of one request: a transport error text ("Get \"url\": cause") or a reply.
struct HttpOutcome {
    std::string error;
    HttpReply reply;

    bool ok() const { return error.empty(); }
};

}  // namespace varnel::http
