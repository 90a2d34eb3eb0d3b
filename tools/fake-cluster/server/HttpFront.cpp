#include "HttpFront.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "ErrorDocs.h"

namespace fakecluster {

namespace {

// Whether the current response came from handle(); the error handler leaves those alone and dresses
// only the library's own refusals (malformed request line, oversized body) as error documents.
thread_local bool t_dispatched = false;

// A GET that carries a body goes through the library as a POST, because the library reads bodies of
// POST requests only; this remembers the method the client sent for the rest of the request.
thread_local bool t_getWithBody = false;

constexpr std::size_t kMaxContentLength = 100 * 1024 * 1024;  // the cluster's http.max_content_length

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

bool acceptedBodyType(const std::string& contentType) {
    std::string media = lower(contentType.substr(0, contentType.find(';')));
    media.erase(std::remove_if(media.begin(), media.end(), [](unsigned char c) { return std::isspace(c); }),
                media.end());
    return media == "application/json" || media == "application/x-ndjson" ||
           media == "application/vnd.elasticsearch+json" || media == "application/vnd.elasticsearch+x-ndjson";
}

std::string securityReason(const std::string& uri, const std::optional<std::string>& user) {
    if (!user) {
        return "missing authentication credentials for REST request [" + uri + "]";
    }
    return "unable to authenticate user [" + *user + "] for REST request [" + uri + "]";
}

bool isPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

HttpFront::HttpFront(const ServerOptions& options, const Router& router, RequestLog& log, FaultRules& faults)
    : options_(options), router_(router), log_(log), faults_(faults) {}

HttpFront::~HttpFront() {
    stop();
}

void HttpFront::start() {
    const bool tls = !options_.certFile.empty() && !options_.keyFile.empty();
    if (tls) {
        auto server =
            std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
        if (!server->is_valid()) {
            throw std::runtime_error("cannot use the TLS certificate " + options_.certFile + " with key " +
                                     options_.keyFile);
        }
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    const std::size_t threads = std::max<std::size_t>(options_.workerThreads, 2);
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Clients keep connections for many requests, as the real server allows.
    server_->set_keep_alive_max_count(1000000);
    server_->set_keep_alive_timeout(10);
    server_->set_read_timeout(30);
    server_->set_write_timeout(30);
    server_->set_payload_max_length(kMaxContentLength);
    // Headers and body go out in separate writes; with Nagle's algorithm the last segment of every
    // reply would wait for the client's delayed acknowledgement. The real server sets it too.
    server_->set_tcp_nodelay(true);
    // The library's default adds SO_REUSEPORT, which would let a second server share a busy port
    // silently instead of failing to bind.
    server_->set_socket_options([](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto bodyless = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, {}, response);
    };
    // The library would wait for the connection to close before giving a request without Content-Length
    // and Transfer-Encoding to an ordinary handler; such a request has no body, so read it ourselves.
    auto withBody = [this](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader) {
        t_dispatched = true;
        if (t_getWithBody) {
            // The request object is the library's own, mutable one; only the handler signature is const.
            const_cast<httplib::Request&>(request).method = "GET";
        }
        std::string body;
        if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
            if (lower(request.get_header_value("Content-Type")).rfind("multipart/", 0) == 0) {
                const Reply reply =
                    plainErrorReply(406, "Content-Type header [" + request.get_header_value("Content-Type") +
                                             "] is not supported");
                response.status = reply.status;
                response.set_header("Connection", "close");
                response.set_content(reply.body, reply.contentType);
                return;
            }
            const bool complete = reader([&body](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
            if (!complete) {
                const bool tooLarge =
                    request.get_header_value<std::uint64_t>("Content-Length") > kMaxContentLength;
                const Reply reply =
                    errorReply(tooLarge ? 413 : 400,
                               illegalArgument(tooLarge ? "request body is larger than the allowed " +
                                                              std::to_string(kMaxContentLength) + " bytes"
                                                        : std::string("the request body could not be read")));
                response.status = reply.status;
                response.set_header("Connection", "close");
                response.set_content(reply.body, reply.contentType);
                return;
            }
        }
        handle(request, body, response);
    };
    server_->Get(".*", bodyless);
    server_->Options(".*", bodyless);
    server_->Post(".*", withBody);
    server_->Put(".*", withBody);
    server_->Patch(".*", withBody);
    server_->Delete(".*", withBody);
    server_->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
            if (t_dispatched) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            std::string reason = "malformed HTTP request";
            if (response.status == 413) {
                reason =
                    "request body is larger than the allowed " + std::to_string(kMaxContentLength) + " bytes";
            } else if (response.status == 414) {
                reason = "request URI is too long";
            }
            const Reply reply = errorReply(response.status, illegalArgument(reason));
            response.set_content(reply.body, reply.contentType);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        // Elasticsearch reads a body on GET (_search, _count and others), so such a request is read too.
        t_getWithBody =
            request.method == "GET" && (request.has_header("Transfer-Encoding") ||
                                        request.get_header_value<std::uint64_t>("Content-Length") > 0);
        if (t_getWithBody) {
            const_cast<httplib::Request&>(request).method = "POST";
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_post_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_dispatched = false;
        t_getWithBody = false;
    });
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = false;
    }
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", options_.port)) {
        port_ = options_.port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0) {
        server_.reset();
        port_ = 0;
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
    }
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // The library's stop() does nothing until its accept loop runs, so a quick stop would hang the join.
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HttpFront::stop() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopWake_.notify_all();
    if (server_) {
        server_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

bool HttpFront::waitOrStop(std::chrono::milliseconds delay) {
    std::unique_lock lock(stopMutex_);
    return !stopWake_.wait_for(lock, delay, [this] { return stopping_; });
}

std::optional<Reply> HttpFront::refuseCredentials(const httplib::Request& request) const {
    if (options_.user.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> user;
    const std::string header = request.get_header_value("Authorization");
    if (lower(header.substr(0, 6)) == "basic ") {
        std::string encoded = header.substr(6);
        encoded.erase(0, encoded.find_first_not_of(' '));
        if (const auto decoded = base64Decode(encoded)) {
            const auto colon = decoded->find(':');
            user = decoded->substr(0, colon);
            if (colon != std::string::npos && *user == options_.user &&
                decoded->substr(colon + 1) == options_.password) {
                return std::nullopt;
            }
        }
        if (!user) {
            user = "";
        }
    }
    const std::string challenge = "Basic realm=\"security\" charset=\"UTF-8\"";
    EsError error{"security_exception", securityReason(request.target, user)};
    error.extra["header"] = {{"WWW-Authenticate", Json::array({challenge})}};
    Reply reply = errorReply(401, error);
    reply.headers.emplace_back("WWW-Authenticate", challenge);
    return reply;
}

Reply HttpFront::answer(const httplib::Request& request, std::string_view body, const std::string& rawPath) {
    const std::string& method = request.method;
    const bool bodyless = method == "HEAD" || method == "OPTIONS";
    if (bodyless && (request.get_header_value_count("Transfer-Encoding") > 0 ||
                     request.get_header_value<std::uint64_t>("Content-Length") > 0)) {
        // The HTTP library does not read bodies of these methods, so the connection cannot go on.
        Reply reply =
            errorReply(400, illegalArgument("this test cluster cannot read a request body sent with " +
                                            method + "; send it with POST"));
        reply.headers.emplace_back("Connection", "close");
        return reply;
    }
    if (auto refusal = refuseCredentials(request)) {
        return *refusal;
    }
    if (!body.empty() && !acceptedBodyType(request.get_header_value("Content-Type"))) {
        const std::string type = request.get_header_value("Content-Type");
        return plainErrorReply(406, type.empty() ? std::string("Content-Type header is missing")
                                                 : "Content-Type header [" + type + "] is not supported");
    }
    Call call;
    call.method = method;
    call.uri = request.target;
    call.segments = splitPath(rawPath);
    call.query.insert(request.params.begin(), request.params.end());
    call.body = body;
    const bool readable = std::all_of(call.segments.begin(), call.segments.end(),
                                      [](const std::string& s) { return isValidUtf8(s); }) &&
                          std::all_of(call.query.begin(), call.query.end(), [](const auto& entry) {
                              return isValidUtf8(entry.first) && isValidUtf8(entry.second);
                          });
    if (!readable) {
        return errorReply(400, illegalArgument("the request path or query is not valid UTF-8"));
    }
    auto match = router_.find(method, call.segments);
    if (match.handler == nullptr) {
        if (match.allowedMethods.empty()) {
            return plainErrorReply(
                400, "no handler found for uri [" + request.target + "] and method [" + method + "]");
        }
        if (method == "OPTIONS") {
            Reply reply{200, "", "text/plain", {}};
            reply.headers.emplace_back("Allow", joined(match.allowedMethods));
            return reply;
        }
        Reply reply =
            plainErrorReply(405, "Incorrect HTTP method for uri [" + request.target + "] and method [" +
                                     method + "], allowed: [" + joined(match.allowedMethods) + "]");
        reply.headers.emplace_back("Allow", joined(match.allowedMethods));
        return reply;
    }
    call.pathParams = std::move(match.params);
    try {
        Reply reply = (*match.handler)(call);
        if (call.flag("pretty") && reply.contentType == kJsonType && !reply.body.empty()) {
            reply.body = prettyJson(reply.body);
        }
        return reply;
    } catch (const std::exception& e) {
        return errorReply(500, EsError{"exception", std::string("unexpected failure: ") + e.what()});
    }
}

void HttpFront::handle(const httplib::Request& request, std::string_view body, httplib::Response& response) {
    t_dispatched = true;
    const auto question = request.target.find('?');
    const std::string rawPath = request.target.substr(0, question);
    const std::string rawQuery =
        question == std::string::npos ? std::string() : request.target.substr(question + 1);
    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        if (!isPseudoHeader(name)) {
            headers.emplace_back(name, value);
        }
    }
    log_.record(request.method, rawPath, rawQuery, std::move(headers), body);

    Reply reply;
    bool fromFault = false;
    if (auto fault = faults_.take(request.method, rawPath)) {
        if (fault->delay.count() > 0 && !waitOrStop(fault->delay)) {
            response.status = 503;
            response.set_header("Connection", "close");
            return;
        }
        if (fault->status || fault->body) {
            reply = Reply{fault->status.value_or(200), fault->body.value_or(""), fault->contentType,
                          fault->headers};
            fromFault = true;
        }
    }
    if (!fromFault) {
        reply = answer(request, body, rawPath);
        reply.headers.emplace_back("X-elastic-product", "Elasticsearch");
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name, value);
    }
    // A content provider with a known length keeps the library from compressing large pages.
    auto content = std::make_shared<std::string>(std::move(reply.body));
    if (content->empty()) {
        if (!reply.contentType.empty() && fromFault) {
            response.set_header("Content-Type", reply.contentType);
        }
        return;
    }
    const std::size_t length = content->size();
    response.set_content_provider(length, reply.contentType,
                                  [content](std::size_t offset, std::size_t size, httplib::DataSink& sink) {
                                      return sink.write(content->data() + offset, size);
                                  });
}

}  // namespace fakecluster
