/*
 * Declares the HTTP layer that stands between httplib and the router and can delay a request until
 * a stop cuts the wait short. The httplib types are only forward-declared, which keeps that header
 * out of code that includes this one.
 */
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "../FakeCluster.h"
#include "FaultRules.h"
#include "RequestLog.h"
#include "Router.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace fakecluster {

// The HTTP(S) side: logging, faults, authentication and content checks in front of the router.
class HttpFront {
public:
    HttpFront(const ServerOptions& options, const Router& router, RequestLog& log, FaultRules& faults);
    // Has to be defined where httplib::Server is complete, because the unique_ptr member cannot
    // delete a forward-declared type.
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    void start();  // binds 127.0.0.1 or throws std::runtime_error
    void stop();
    int port() const { return port_; }

private:
    void handle(const httplib::Request& request, std::string_view body, httplib::Response& response);
    Reply answer(const httplib::Request& request, std::string_view body, const std::string& rawPath);
    std::optional<Reply> refuseCredentials(const httplib::Request& request) const;
    bool waitOrStop(std::chrono::milliseconds delay);

    // These four are references, not copies, so the objects given to the constructor must outlive
    // this one.
    const ServerOptions& options_;
    const Router& router_;
    RequestLog& log_;
    FaultRules& faults_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopping_ = false;
};

}  // namespace fakecluster
