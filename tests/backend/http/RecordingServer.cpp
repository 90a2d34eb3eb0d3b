#include "RecordingServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace varnel::testing {
namespace {

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool RecordedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return sameName(h.first, name); });
}

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

struct RecordingServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
    mutable std::mutex mutex;
    std::vector<RecordedRequest> log;
    Handler handler = [](const RecordedRequest&) { return CannedReply{}; };

    void serve(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.target = req.target;
        auto mark = req.target.find('?');
        recorded.path = req.target.substr(0, mark);
        recorded.query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
        for (const auto& [key, value] : req.headers) {
            // httplib adds these itself; they were not on the wire.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT") {
                continue;
            }
            recorded.headers.emplace_back(key, value);
        }
        recorded.body = req.body;
        recorded.remotePort = req.remote_port;
        Handler current;
        {
            std::lock_guard guard(mutex);
            log.push_back(recorded);
            current = handler;
        }
        CannedReply canned = current(recorded);
        if (canned.delay.count() > 0) {
            std::this_thread::sleep_for(canned.delay);
        }
        res.status = canned.status;
        for (const auto& [key, value] : canned.headers) {
            res.set_header(key, value);
        }
        if (!canned.body.empty() || !canned.contentType.empty()) {
            res.set_content(canned.body, canned.contentType);
        }
        if (canned.contentType.empty()) {
            res.headers.erase("Content-Type");
        }
    }
};

RecordingServer::RecordingServer(const TestCertificate* tls) : impl_(std::make_unique<Impl>()) {
    if (tls) {
        impl_->server = std::make_unique<httplib::SSLServer>(static_cast<X509*>(tls->x509()),
                                                             static_cast<EVP_PKEY*>(tls->privateKey()));
        impl_->tls = true;
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    start();
}

RecordingServer::RecordingServer(const TlsServerSetup& tls) : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::SSLServer>([&tls](SSL_CTX& context) {
        bool ok =
            SSL_CTX_use_certificate(&context, static_cast<X509*>(tls.certificate->x509())) == 1 &&
            SSL_CTX_use_PrivateKey(&context, static_cast<EVP_PKEY*>(tls.certificate->privateKey())) == 1;
        for (const TestCertificate* link : tls.chain) {
            ok = ok && SSL_CTX_add1_chain_cert(&context, static_cast<X509*>(link->x509())) == 1;
        }
        if (tls.clientAuthority) {
            ok = ok && X509_STORE_add_cert(SSL_CTX_get_cert_store(&context),
                                           static_cast<X509*>(tls.clientAuthority->x509())) == 1;
            SSL_CTX_set_verify(&context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        }
        return ok;
    });
    impl_->tls = true;
    start();
}

void RecordingServer::start() {
    auto& server = *impl_->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_keep_alive_timeout(1);  // idle kept-alive connections would hold up stop()
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->serve(req, res);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    impl_->port = server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) {
        throw std::runtime_error("RecordingServer: cannot bind a loopback port");
    }
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

RecordingServer::~RecordingServer() {
    impl_->server->stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

std::string RecordingServer::baseUrl() const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

int RecordingServer::port() const {
    return impl_->port;
}

void RecordingServer::setHandler(Handler handler) {
    std::lock_guard guard(impl_->mutex);
    impl_->handler = std::move(handler);
}

void RecordingServer::reply(CannedReply reply) {
    setHandler([reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> RecordingServer::requests() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->log;
}

RecordedRequest RecordingServer::lastRequest() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->log.empty() ? RecordedRequest{} : impl_->log.back();
}

void RecordingServer::clear() {
    std::lock_guard guard(impl_->mutex);
    impl_->log.clear();
}

namespace {

int listenOnLoopback(int& socketOut) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    socketOut = fd;
    return ntohs(address.sin_port);
}

}  // namespace

// The kernel completes the TCP handshake from the backlog; nobody ever reads or writes.
SilentListener::SilentListener() {
    port_ = listenOnLoopback(socket_);
}

SilentListener::~SilentListener() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

int closedPort() {
    int fd = -1;
    int port = listenOnLoopback(fd);
    ::close(fd);
    return port;
}

}  // namespace varnel::testing
