// Connection core of ESService: the current connection, the connection test and the
// request pattern every cluster operation follows.
#include <algorithm>
#include <cctype>

#include "backend/common/Diagnostics.h"
#include "backend/http/RequestUrl.h"
#include "backend/service/ESService.h"

namespace varnel {
namespace {

http::ConnectionSettings settingsFor(std::string username, std::string password, std::string caCert,
                                     bool useSSL, bool skipSSLVerify) {
    http::ConnectionSettings settings;
    if (!username.empty() && !password.empty()) {
        settings.username = username;
        settings.password = password;
    }
    ConfigureSSL(useSSL, skipSSLVerify, settings, caCert);
    return settings;
}

bool isHead(const std::string& method) {
    return method.size() == 4 && std::equal(method.begin(), method.end(), "HEAD", [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

// A failed status with an empty body must still read as a failure.
std::string failureText(const http::HttpReply& reply) {
    return reply.body.empty() ? reply.statusText() : reply.body;
}

}  // namespace

void ConfigureSSL(bool useSSL, bool skipSSLVerify, http::ConnectionSettings& client, std::string caCert) {
    client.verification = http::TlsVerification::SystemRoots;
    client.customRoots.reset();
    if (!useSSL) {
        client.defaultScheme = "http";
        return;
    }
    client.defaultScheme = "https";
    if (!caCert.empty()) {
        client.verification = http::TlsVerification::CustomRoots;
        client.customRoots = http::TrustedRoots::fromPem(caCert);
    }
    // Skipping wins over custom roots: nothing is verified at all.
    if (skipSSLVerify) {
        client.verification = http::TlsVerification::Skip;
        client.customRoots.reset();
    }
}

ESService::ESService(ESServiceOptions options)
    : options_(options), client_(options.sharedClient), snapshot_(std::make_shared<const Snapshot>()) {}

std::shared_ptr<ESService> NewESService() {
    return std::make_shared<ESService>();
}

std::shared_ptr<const ESService::Snapshot> ESService::snapshot() const {
    std::lock_guard guard(snapshotMutex_);
    return snapshot_;
}

Connect ESService::currentConnect() const {
    return snapshot()->connect;
}

void ESService::SetConnect(std::string name, std::string host, std::string username, std::string password,
                           std::string caCert, bool useSSL, bool skipSSLVerify) {
    try {
        auto next = std::make_shared<Snapshot>();
        next->connect.name = name;
        next->connect.host = host;
        next->connect.username = username;
        next->connect.password = password;
        next->connect.caCert = caCert;
        next->connect.useSSL = useSSL;
        next->connect.skipSSLVerify = skipSSLVerify;
        next->settings = settingsFor(username, password, caCert, useSSL, skipSSLVerify);
        {
            std::lock_guard guard(snapshotMutex_);
            snapshot_ = std::move(next);
        }
        diag::out("设置当前连接： " + http::redactUrl(host));
    } catch (const std::exception& e) {
        diag::line(std::string("SetConnect failed: ") + e.what());
    }
}

std::string ESService::TestClient(std::string host, std::string username, std::string password,
                                  std::string caCert, bool useSSL, bool skipSSLVerify) {
    try {
        http::HttpClient testClient(options_.testClient);
        http::HttpOutcome outcome =
            testClient.send({"GET", host + "/_cluster/health", std::nullopt, {}},
                            settingsFor(username, password, caCert, useSSL, skipSSLVerify));
        if (!outcome.ok()) {
            return outcome.error;
        }
        if (outcome.reply.status == 200) {
            return {};
        }
        return failureText(outcome.reply);
    } catch (const std::exception& e) {
        return std::string("connection test failed: ") + e.what();
    }
}

ESService::Outcome ESService::send(const Call& call) const {
    Outcome outcome;
    try {
        auto current = snapshot();  // one snapshot for the whole request
        if (current->connect.host.empty()) {
            outcome.err = kNoCluster;
            return outcome;
        }
        http::HttpRequest request;
        request.method = call.method;
        request.url = current->connect.host + call.pathAndQuery;
        request.body = call.body;
        if (call.logUrl) {
            diag::line(http::redactUrl(request.url));
        }
        http::HttpOutcome sent = client_.send(request, current->settings);
        if (!sent.ok()) {
            outcome.err = std::move(sent.error);
            return outcome;
        }
        // A reply to HEAD has no body by definition, so there is nothing to decode.
        http::ResultTarget target = isHead(call.method) ? http::ResultTarget::None : call.target;
        if (call.asText) {
            http::CompactJson compact = http::decodeReplyText(sent.reply, target);
            if (!compact.error.empty()) {
                outcome.err = std::move(compact.error);
            } else if (sent.reply.status != call.successStatus) {
                outcome.err = failureText(sent.reply);
            } else {
                outcome.resultText = std::move(compact.text);
            }
            return outcome;
        }
        http::DecodedReply decoded = http::decodeReply(sent.reply, target);
        if (!decoded.error.empty()) {
            outcome.err = std::move(decoded.error);
            return outcome;
        }
        if (sent.reply.status != call.successStatus) {
            outcome.err = failureText(sent.reply);
            return outcome;
        }
        outcome.result = std::move(decoded.value);
    } catch (const std::exception& e) {
        outcome.result = nullptr;
        outcome.resultText.clear();
        outcome.err = std::string("internal error: ") + e.what();
    }
    return outcome;
}

}  // namespace varnel
