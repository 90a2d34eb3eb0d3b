#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "backend/http/ConnectionSettings.h"
#include "backend/http/HttpMessage.h"

namespace varnel::http {

// The largest reply body the program admits. The console's request, the largest reply a user
// asks for, then stays within its memory budget (bench/big-reply): about 2.2 times the body in
// varnel-call and 5.3 times in the window, the indented text in the reply viewer included.
inline constexpr std::size_t kMaxReplyBodyBytes = std::size_t{128} * 1024 * 1024;

struct ClientOptions {
    // From sending until the whole reply has been read; zero means no bound.
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds tlsHandshakeTimeout{10000};
    std::chrono::seconds keepAliveInterval{30};
    std::chrono::seconds idleConnectionLifetime{90};
    std::size_t maxIdleConnections = 100;
    // "Content-Type: application/json" and the matching Accept header on every request.
    bool jsonHeaders = true;
    // A reply body beyond this fails the request while it arrives (or at once when its length
    // is announced) instead of exhausting memory. A request can set its own (HttpRequest).
    std::size_t maxReplyBytes = kMaxReplyBodyBytes;

    // The cluster operations' client.
    static ClientOptions sharedClient();
    // The transport's own defaults (no default headers) with the given overall bound.
    static ClientOptions libraryDefaults(std::chrono::milliseconds requestTimeout);
};

// An HTTP client on libcurl for any number of threads. Cookies, TLS sessions and DNS
// answers are shared by all requests of one client; connections are kept alive and reused.
// Every request names the connection settings it runs under, and a connection opened under
// one trust configuration is never reused under another.
class HttpClient {
public:
    explicit HttpClient(ClientOptions options = ClientOptions::sharedClient());
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request exactly once. Never throws: every failure is a transport error
    // text ("Get \"url\": cause"); a URL that cannot be used fails before anything is sent.
    // A stop requested on the calling thread's stop token (StopScope) ends the transfer
    // within about a second, as the failure "request stopped", never as a reply.
    HttpOutcome send(const HttpRequest& request, const ConnectionSettings& settings) const;

    // As send, for large replies read one after another (an export's pages): received through
    // a larger buffer into replyBuffer's storage, emptied first, which comes back as the
    // reply's body, so a loop of pages reuses one allocation instead of growing a new one.
    HttpOutcome sendLarge(const HttpRequest& request, const ConnectionSettings& settings,
                          std::string replyBuffer) const;

    const ClientOptions& options() const { return options_; }

private:
    struct Transport;

    HttpOutcome transfer(const HttpRequest& request, const ConnectionSettings& settings,
                         std::string replyBuffer, bool largeReply) const;

    ClientOptions options_;
    std::unique_ptr<Transport> transport_;
};

}  // namespace varnel::http
