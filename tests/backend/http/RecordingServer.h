#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TestCertificates.h"

// A loopback HTTP(S) server that records what it receives and answers what a test tells
// it to: the peer for the HTTP client's own tests.
namespace varnel::testing {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query exactly as sent
    std::string path;    // the target up to "?"
    std::string query;   // after "?", as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remotePort = 0;  // the same port for requests on one kept-alive connection

    bool hasHeader(const std::string& name) const;
    std::string header(const std::string& name) const;  // first value, case-insensitive
};

struct CannedReply {
    CannedReply() = default;
    CannedReply(int status, std::string body, std::string contentType = "application/json",
                std::vector<std::pair<std::string, std::string>> headers = {},
                std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : status(status),
          body(std::move(body)),
          contentType(std::move(contentType)),
          headers(std::move(headers)),
          delay(delay) {}

    int status = 200;
    std::string body = R"({"ok":true})";
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
};

// HTTPS with a server certificate, the chain sent after it, and optionally a CA whose client
// certificates the server demands (a handshake without one fails).
struct TlsServerSetup {
    const TestCertificate* certificate = nullptr;
    std::vector<const TestCertificate*> chain{};
    const TestCertificate* clientAuthority = nullptr;
};

class RecordingServer {
public:
    using Handler = std::function<CannedReply(const RecordedRequest&)>;

    // Plain HTTP, or HTTPS with the given server certificate.
    explicit RecordingServer(const TestCertificate* tls = nullptr);
    explicit RecordingServer(const TlsServerSetup& tls);
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    std::string baseUrl() const;
    int port() const;

    // Every request is answered by the handler (default: 200 {"ok":true}).
    void setHandler(Handler handler);
    void reply(CannedReply reply);

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;
    void clear();

private:
    void start();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A loopback TCP port that accepts connections and never says a word.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// A loopback port that nothing listens on.
int closedPort();

}  // namespace varnel::testing
