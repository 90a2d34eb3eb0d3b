// The largest reply body admitted: one at the cap is a reply, one beyond it an error naming
// both sizes, refused while it arrives, whether its length is announced or not.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RecordingServer.h"
#include "backend/http/HttpClient.h"
#include "backend/service/ESService.h"

using namespace varnel;
using namespace varnel::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kCap = 1000;

// A JSON array of exactly `bytes` bytes (at least 3).
std::string arrayOf(std::size_t bytes) {
    return "[\"" + std::string(bytes - 4, 'x') + "\"]";
}

// Answers every request with a body sent in chunks, without announcing its length; an
// endless one keeps sending until the client hangs up.
class ChunkedServer {
public:
    ChunkedServer(std::string body, bool endless) : body_(std::move(body)), endless_(endless) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::jthread([this] { serve(); });
    }
    ~ChunkedServer() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        ::close(listener_);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::size_t sentBytes() const { return sent_; }

private:
    void serve() {
        for (int client; (client = ::accept(listener_, nullptr, nullptr)) >= 0; ::close(client)) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(got));
            }
            if (!put(client,
                     "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) {
                continue;
            }
            bool open = true;
            for (std::size_t at = 0; open && at < body_.size(); at += 100) {
                open = chunk(client, body_.substr(at, 100));
            }
            while (open && endless_) {
                open = chunk(client, std::string(64 * 1024, ' '));
            }
            if (open) {
                put(client, "0\r\n\r\n");
            }
        }
    }
    bool chunk(int client, const std::string& data) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        const bool ok = put(client, size) && put(client, data) && put(client, "\r\n");
        sent_ += ok ? data.size() : 0;
        return ok;
    }
    static bool put(int client, const std::string& data) {
        return ::send(client, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }

    std::string body_;
    bool endless_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::size_t> sent_{0};
    std::jthread thread_;
};

ESServiceOptions cappedAt(std::size_t cap) {
    ESServiceOptions options;
    options.sharedClient.maxReplyBytes = cap;
    return options;
}

TextResultResp search(const std::string& host) {
    ESService service(cappedAt(kCap));
    service.SetConnect("capped", host, "", "", "", false, false);
    return service.Search("GET", "/big/_search", "");
}

}  // namespace

TEST(ReplyCapTest, TheProgramAdmitsRepliesUpToItsCap) {
    EXPECT_EQ(http::ClientOptions::sharedClient().maxReplyBytes, http::kMaxReplyBodyBytes);
    EXPECT_EQ(http::kMaxReplyBodyBytes, std::size_t{128} * 1024 * 1024);
}

TEST(ReplyCapTest, AReplyBeyondTheCapIsRefusedNamingItsSizeAndTheCap) {
    RecordingServer announced;
    announced.setHandler([](const RecordedRequest& request) {
        return CannedReply(200, arrayOf(request.path == "/under/_search" ? kCap : kCap + 1));
    });
    ESService service(cappedAt(kCap));
    service.SetConnect("capped", announced.baseUrl(), "", "", "", false, false);

    TextResultResp under = service.Search("GET", "/under/_search", "");
    EXPECT_EQ(under.err, "");
    EXPECT_EQ(under.result.size(), kCap);
    TextResultResp over = service.Search("GET", "/over/_search", "");
    EXPECT_EQ(over.err, "Get \"" + announced.baseUrl() +
                            "/over/_search\": 响应体过大：1001 字节，超过上限 1000 字节，已拒绝接收");

    // A reply to HEAD announces the length of a body it never sends.
    TextResultResp head = service.Search("HEAD", "/over/_search", "");
    EXPECT_EQ(head.err, "");

    ChunkedServer chunkedUnder("{\"a\":" + arrayOf(kCap - 6) + "}", false);
    TextResultResp admitted = search(chunkedUnder.baseUrl());
    EXPECT_EQ(admitted.err, "");
    EXPECT_EQ(admitted.result.size(), kCap);

    ChunkedServer chunkedOver("{\"a\":" + arrayOf(kCap - 5) + "}", false);
    EXPECT_EQ(
        search(chunkedOver.baseUrl()).err,
        "Get \"" + chunkedOver.baseUrl() + "/big/_search\": 响应体过大：已超过上限 1000 字节，已中止接收");
}

TEST(ReplyCapTest, AnEndlessReplyIsAbortedWhileItArrives) {
    ChunkedServer endless("[", true);
    const auto started = std::chrono::steady_clock::now();
    const TextResultResp reply = search(endless.baseUrl());
    EXPECT_NE(reply.err.find("已超过上限 1000 字节"), std::string::npos) << reply.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_LT(endless.sentBytes(), std::size_t{64} << 20);  // the client hung up long before
}

TEST(ReplyCapTest, SizesShowInUnitsAndBytesAndARequestMaySetItsOwnCap) {
    RecordingServer server;
    server.reply(CannedReply(200, std::string(3 * 1024 * 1024 + 1, ' ')));
    http::ClientOptions options;
    options.maxReplyBytes = 1536 * 1024;
    const http::HttpClient client(options);
    const http::HttpOutcome outcome = client.send({"GET", server.baseUrl() + "/", std::nullopt, {}}, {});
    EXPECT_NE(outcome.error.find("响应体过大：3.0 MB（3145729 字节），超过上限 1.5 MB（1572864 字节）"),
              std::string::npos)
        << outcome.error;
    http::HttpRequest ownCap{"GET", server.baseUrl() + "/", std::nullopt, {}};
    ownCap.maxReplyBytes = 4 * 1024 * 1024;
    EXPECT_TRUE(client.send(ownCap, {}).ok());
}
