// Connection core of ESService: the current connection, the connection test and the
// request pattern every cluster operation follows.
#include <algorithm>
#include <cctype>

#include "backend/common/Diagnostics.h"
#include "backend/common/TlsText.h"
#include "backend/http/RequestUrl.h"
#include "backend/service/ESService.h"
#include "backend/service/ReplyShaping.h"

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

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A pasted key or token often carries the line break it was copied with.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The value of an Authorization header from a secret; "" with `error` naming what, never
// the secret, when it cannot be one.
std::string authorizationValue(const char* scheme, const std::string& secret, const char* what,
                               std::string& error) {
    const std::string value = trimmed(secret);
    if (value.empty()) {
        error = std::string(what) + "为空";
        return {};
    }
    const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte < 0x7f;
    });
    if (!printable) {
        error = std::string(what) + "含有空白、控制字符或非 ASCII 字符";
        return {};
    }
    return std::string(scheme) + " " + value;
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

std::string ConfigureConnect(const Connect& connect, http::ConnectionSettings& client) {
    client = http::ConnectionSettings{};
    ConfigureSSL(connect.useSSL, connect.skipSSLVerify, client, connect.caCert);
    std::string error;
    const std::string kind = lowerCase(connect.authType);
    if (kind.empty() || kind == "basic") {
        if (!connect.username.empty() && !connect.password.empty()) {
            client.username = connect.username;
            client.password = connect.password;
        }
    } else if (kind == "apikey") {
        client.authorization = authorizationValue("ApiKey", connect.apiKey, "API 密钥", error);
    } else if (kind == "bearer") {
        client.authorization = authorizationValue("Bearer", connect.token, "令牌", error);
    } else {
        error = "未知的认证方式：" + connect.authType;
    }
    if (!error.empty()) {
        return error;
    }
    if (!connect.clientCert.empty() || !connect.clientKey.empty()) {
        if (connect.clientCert.empty() || connect.clientKey.empty()) {
            return "客户端证书和私钥需同时提供";
        }
        if (error = tlstext::checkCertificatePem(connect.clientCert); !error.empty()) {
            return "客户端证书：" + error;
        }
        if (error = tlstext::checkPrivateKeyPem(connect.clientKey); !error.empty()) {
            return "客户端私钥：" + error;
        }
        if (error = tlstext::checkKeyMatchesCertificate(connect.clientCert, connect.clientKey);
            !error.empty()) {
            return error;
        }
        client.clientCertificate = connect.clientCert;
        client.clientKey = connect.clientKey;
    }
    // Skipping verification still wins, as it does over a CA certificate.
    if (!connect.caFingerprint.empty() && !(connect.useSSL && connect.skipSSLVerify)) {
        std::string fingerprint = tlstext::normalizeFingerprint(connect.caFingerprint, error);
        if (!error.empty()) {
            return "CA 指纹：" + error;
        }
        client.verification = http::TlsVerification::Pinned;
        client.customRoots.reset();
        client.pinnedFingerprint = std::move(fingerprint);
    }
    return {};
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
        makeCurrent(std::move(next));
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

void ESService::makeCurrent(std::shared_ptr<const Snapshot> next) {
    std::lock_guard guard(snapshotMutex_);
    snapshot_ = std::move(next);
    serverInfoFor_.reset();
    serverInfo_ = nullptr;
    writesAllowedFor_.reset();
}

bool ESService::writesAllowed(const std::shared_ptr<const Snapshot>& current) const {
    std::lock_guard guard(snapshotMutex_);
    return writesAllowedFor_ == current && options_.clock() < writesAllowedUntil_;
}

ResultResp ESService::UseConnect(Connect connect) {
    try {
        auto next = std::make_shared<Snapshot>();
        next->unusable = ConfigureConnect(connect, next->settings);
        next->connect = std::move(connect);
        makeCurrent(next);
        diag::out("设置当前连接： " + http::redactUrl(next->connect.host));
        Outcome o = send({"GET", "/"}, next);
        if (!o.err.empty()) {
            return {nullptr, std::move(o.err)};
        }
        service::Shaped info = service::serverInfo(o.result);
        if (!info.err.empty()) {
            return {nullptr, std::move(info.err)};
        }
        std::lock_guard guard(snapshotMutex_);
        if (snapshot_ == next) {
            serverInfoFor_ = next;
            serverInfo_ = info.value;
        }
        return {std::move(info.value), {}};
    } catch (const std::exception& e) {
        return {nullptr, std::string("internal error: ") + e.what()};
    }
}

ResultResp ESService::GetServerInfo() {
    std::lock_guard guard(snapshotMutex_);
    return {serverInfoFor_ == snapshot_ ? serverInfo_ : nlohmann::json(nullptr), {}};
}

ResultResp ESService::TestConnect(Connect connect) {
    try {
        http::ConnectionSettings settings;
        if (std::string unusable = ConfigureConnect(connect, settings); !unusable.empty()) {
            return {nullptr, std::move(unusable)};
        }
        http::HttpClient testClient(options_.testClient);
        http::HttpOutcome health =
            testClient.send({"GET", connect.host + "/_cluster/health", std::nullopt, {}}, settings);
        if (!health.ok()) {
            return {nullptr, std::move(health.error)};
        }
        if (health.reply.status == 200) {
            return {nullptr, {}};
        }
        // An API key without the monitor privilege, or a serverless project.
        if (health.reply.status != 403 && health.reply.status != 410) {
            return {nullptr, failureText(health.reply)};
        }
        http::HttpOutcome root = testClient.send({"GET", connect.host + "/", std::nullopt, {}}, settings);
        if (!root.ok()) {
            return {nullptr, std::move(root.error)};
        }
        if (root.reply.status != 200) {
            return {nullptr, failureText(root.reply)};
        }
        http::DecodedReply decoded = http::parseJson(root.reply.body);
        if (!decoded.error.empty()) {
            return {nullptr, "unexpected reply: " + decoded.error};
        }
        service::Shaped info = service::serverInfo(decoded.value);
        return {std::move(info.value), std::move(info.err)};
    } catch (const std::exception& e) {
        return {nullptr, std::string("connection test failed: ") + e.what()};
    }
}

ResultResp ESService::AllowWrites(int minutes) {
    if (minutes < 0 || minutes > 10) {
        return {nullptr, "允许写入的时长应为 0 到 10 分钟"};
    }
    std::lock_guard guard(snapshotMutex_);
    if (snapshot_->connect.host.empty()) {
        return {nullptr, kNoCluster};
    }
    if (minutes == 0 || !snapshot_->connect.readOnly) {
        writesAllowedFor_.reset();
        return {nlohmann::json{{"secondsLeft", 0}}, {}};
    }
    writesAllowedFor_ = snapshot_;
    writesAllowedUntil_ = options_.clock() + std::chrono::minutes(minutes);
    diag::line("writes allowed for " + std::to_string(minutes) + " minutes on " +
               http::redactUrl(snapshot_->connect.host));
    return {nlohmann::json{{"secondsLeft", minutes * 60}}, {}};
}

ESService::Outcome ESService::send(const Call& call) const {
    return send(call, snapshot());  // one snapshot for the whole request
}

ESService::Outcome ESService::send(const Call& call, const std::shared_ptr<const Snapshot>& current) const {
    Outcome outcome;
    try {
        if (current->connect.host.empty()) {
            outcome.err = kNoCluster;
            return outcome;
        }
        if (!current->unusable.empty()) {
            outcome.err = current->unusable;
            return outcome;
        }
        if (call.changes && current->connect.readOnly && !(call.console && writesAllowed(current))) {
            outcome.err = std::string(kReadOnlyRefusal) + "：不允许 " + upperCase(call.method) + " " +
                          call.pathAndQuery + "（受保护的连接不修改集群）";
            return outcome;
        }
        http::HttpRequest request;
        request.method = call.method;
        request.url = current->connect.host + call.pathAndQuery;
        request.body = call.body;
        request.headers = call.headers;
        if (call.logUrl) {
            diag::line(http::redactUrl(request.url));
        }
        http::HttpOutcome sent = client_.send(request, current->settings);
        if (!sent.ok()) {
            outcome.err = std::move(sent.error);
            return outcome;
        }
        outcome.status = sent.reply.status;
        const bool head = isHead(call.method);
        if (call.console) {
            const bool success = sent.reply.status >= 200 && sent.reply.status <= 299;
            if (head && (success || sent.reply.status == 404)) {
                // No body by definition: the status is the answer (does the index exist?).
                outcome.resultText = std::to_string(sent.reply.status);
            } else if (success) {
                outcome.resultText = http::replyAsShownText(sent.reply);
            } else {
                outcome.err = failureText(sent.reply);
            }
            return outcome;
        }
        // A reply to HEAD has no body by definition, so there is nothing to decode.
        http::ResultTarget target = head ? http::ResultTarget::None : call.target;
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
