// The client on the wire: headers, bodies, credentials, cookies, reuse, limits, TLS and
// proxies, against loopback servers and a real proxy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "RecordingServer.h"
#include "TestCertificates.h"
#include "TinyProxy.h"
#include "backend/common/StopScope.h"
#include "backend/http/HttpClient.h"

using namespace varnel::http;
using namespace varnel::testing;
using namespace std::chrono_literals;

namespace {

HttpOutcome get(const HttpClient& client, const std::string& url, const ConnectionSettings& settings = {}) {
    return client.send({"GET", url, std::nullopt, {}}, settings);
}

ConnectionSettings withRoots(const std::string& pem) {
    ConnectionSettings settings;
    settings.verification = TlsVerification::CustomRoots;
    settings.customRoots = TrustedRoots::fromPem(pem);
    return settings;
}

ConnectionSettings skipping() {
    ConnectionSettings settings;
    settings.verification = TlsVerification::Skip;
    return settings;
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// No proxy from the machine's environment may reach these tests.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                                 "no_proxy", "ALL_PROXY", "all_proxy"}) {
            env_.unset(name);
        }
    }
    ScopedEnvironment env_;
};

}  // namespace

TEST_F(HttpClientTest, SharedClientSendsJsonHeadersAndBodiesByMethod) {
    RecordingServer server;
    HttpClient client;
    struct Case {
        const char* method;
        std::optional<std::string> body;
        const char* sentBody;
        const char* contentLength;  // nullptr: header absent
    };
    const Case cases[] = {
        // This peer keeps no body of GET or OPTIONS: their length shows it went (the stand-in's
        // tests see the bytes).
        {"GET", std::string(R"({"query":{}})"), "", "12"},
        {"GET", std::nullopt, "", nullptr},
        {"OPTIONS", std::string("{}"), "", "2"},
        {"POST", std::string("{ \"a\" :1 }\n"), "{ \"a\" :1 }\n", "11"},
        {"POST", std::nullopt, "", "0"},
        {"PUT", std::string("不是 JSON"), "不是 JSON", "11"},
        {"DELETE", std::nullopt, "", nullptr},
        {"DELETE", std::string("{}"), "{}", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.body.value_or("<none>"));
        HttpOutcome outcome = client.send({c.method, server.baseUrl() + "/idx/_search", c.body, {}}, {});
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        RecordedRequest sent = server.lastRequest();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.body, c.sentBody);
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_EQ(sent.header("Accept"), "application/json");
        EXPECT_EQ(sent.header("User-Agent").rfind("libcurl/", 0), 0u);
        EXPECT_FALSE(sent.hasHeader("Authorization"));
        EXPECT_FALSE(sent.hasHeader("Expect"));
        EXPECT_EQ(sent.hasHeader("Content-Length"), c.contentLength != nullptr);
        if (c.contentLength) {
            EXPECT_EQ(sent.header("Content-Length"), c.contentLength);
        }
    }

    // A content type of the request's own replaces the default one.
    HttpOutcome ndjson = client.send({"POST",
                                      server.baseUrl() + "/_bulk",
                                      std::string("{}\n"),
                                      {{"Content-Type", "application/x-ndjson"}}},
                                     {});
    ASSERT_TRUE(ndjson.ok()) << ndjson.error;
    const auto& headers = server.lastRequest().headers;
    EXPECT_EQ(std::count_if(headers.begin(), headers.end(),
                            [](const auto& header) { return header.first == "Content-Type"; }),
              1);
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/x-ndjson");

    HttpOutcome head = client.send({"HEAD", server.baseUrl() + "/idx", std::string("{}"), {}}, {});
    ASSERT_TRUE(head.ok()) << head.error;
    EXPECT_EQ(server.lastRequest().method, "HEAD");
    EXPECT_EQ(head.reply.body, "");
}

TEST_F(HttpClientTest, TestClientDefaultsSendNoJsonHeaders) {
    RecordingServer server;
    HttpClient client(ClientOptions::libraryDefaults(30s));
    ASSERT_TRUE(get(client, server.baseUrl() + "/_cluster/health").ok());
    EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));
    EXPECT_NE(server.lastRequest().header("Accept"), "application/json");
}

TEST_F(HttpClientTest, BasicAuthOnlyWithBothUserNameAndPassword) {
    RecordingServer server;
    HttpClient client;
    struct Case {
        const char* username;
        const char* password;
        const char* authorization;
    };
    const Case cases[] = {
        {"elastic", "changeme", "Basic ZWxhc3RpYzpjaGFuZ2VtZQ=="},
        {"elastic", "", nullptr},
        {"", "changeme", nullptr},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.username) + ":" + c.password);
        ConnectionSettings settings;
        settings.username = c.username;
        settings.password = c.password;
        ASSERT_TRUE(get(client, server.baseUrl() + "/", settings).ok());
        RecordedRequest sent = server.lastRequest();
        EXPECT_EQ(sent.hasHeader("Authorization"), c.authorization != nullptr);
        if (c.authorization) {
            EXPECT_EQ(sent.header("Authorization"), c.authorization);
        }
    }
}

TEST_F(HttpClientTest, ReusesConnectionsAndReturnsCookiesToTheirHost) {
    RecordingServer server;
    RecordingServer other;
    server.setHandler([](const RecordedRequest& request) {
        CannedReply reply;
        if (request.path == "/login") {
            reply.headers = {{"Set-Cookie", "session=abc; Path=/"}};
        }
        return reply;
    });
    HttpClient client;
    ASSERT_TRUE(get(client, server.baseUrl() + "/login").ok());
    ASSERT_TRUE(get(client, server.baseUrl() + "/next").ok());
    ASSERT_TRUE(get(client, other.baseUrl() + "/elsewhere").ok());
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("Cookie"), "session=abc");
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort) << "the second request should reuse the connection";
    // Cookies are kept per host: 127.0.0.1 on another port is the same cookie domain, so
    // only the path rules apply, as browsers and curl do it.
    EXPECT_EQ(other.lastRequest().header("Cookie"), "session=abc");
}

TEST_F(HttpClientTest, ReportsStatusReasonContentTypeAndBodyVerbatim) {
    RecordingServer server;
    server.reply({503, "", "", {}, 0ms});
    HttpClient client;
    HttpOutcome outcome = get(client, server.baseUrl() + "/");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(outcome.reply.status, 503);
    EXPECT_EQ(outcome.reply.statusText(), "503 Service Unavailable");
    EXPECT_EQ(outcome.reply.body, "");

    server.reply({404, "{\"error\":\"索引\"}\n", "application/json; charset=UTF-8", {}, 0ms});
    outcome = get(client, server.baseUrl() + "/");
    EXPECT_EQ(outcome.reply.status, 404);
    EXPECT_EQ(outcome.reply.contentType, "application/json; charset=UTF-8");
    EXPECT_EQ(outcome.reply.body, "{\"error\":\"索引\"}\n");
}

TEST_F(HttpClientTest, TransportFailuresNameMethodUrlAndCause) {
    RecordingServer slow;
    slow.reply({200, "{}", "application/json", {}, 1500ms});
    SilentListener silent;
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/_cluster/health";

    ClientOptions quick;
    quick.requestTimeout = 300ms;
    quick.tlsHandshakeTimeout = 300ms;
    quick.maxReplyBytes = 8;
    HttpClient client(quick);

    HttpOutcome outcome = get(client, refused);
    EXPECT_EQ(outcome.error.rfind("Get \"" + refused + "\": ", 0), 0u) << outcome.error;
    EXPECT_NE(outcome.error.find("connect"), std::string::npos) << outcome.error;

    outcome = client.send({"POST", slow.baseUrl() + "/slow", std::nullopt, {}}, {});
    EXPECT_EQ(outcome.error.rfind("Post \"" + slow.baseUrl() + "/slow\": ", 0), 0u) << outcome.error;
    EXPECT_NE(outcome.error.find("imed out"), std::string::npos) << outcome.error;

    ClientOptions patient = quick;
    patient.requestTimeout = 0ms;  // the handshake bound alone must end this one
    HttpClient handshakeClient(patient);
    auto started = std::chrono::steady_clock::now();
    outcome = get(handshakeClient, "https://127.0.0.1:" + std::to_string(silent.port()) + "/");
    EXPECT_NE(outcome.error.find("TLS handshake timeout"), std::string::npos) << outcome.error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // Bounded by size only: a loaded machine must not turn this into a time-out.
    ClientOptions small = quick;
    small.requestTimeout = 30s;
    small.tlsHandshakeTimeout = 30s;
    HttpClient smallClient(small);
    RecordingServer big;
    big.reply({200, std::string(64, 'x'), "text/plain", {}, 0ms});
    outcome = get(smallClient, big.baseUrl() + "/");
    EXPECT_NE(outcome.error.find("响应体过大：64 字节，超过上限 8 字节"), std::string::npos) << outcome.error;
}

TEST_F(HttpClientTest, UnusableUrlsAndMethodsFailBeforeAnythingIsSent) {
    RecordingServer server;
    HttpClient client;
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url : {hostPort + "/_cluster/health", "//" + hostPort + "/x",
                                   std::string("http:///x"), std::string("/_cluster/health")}) {
        HttpOutcome outcome = get(client, url);
        EXPECT_EQ(outcome.error.rfind("Get \"", 0), 0u) << outcome.error;
    }
    HttpOutcome outcome =
        client.send({"GET /x HTTP/1.1\r\nX:", server.baseUrl() + "/", std::nullopt, {}}, {});
    EXPECT_NE(outcome.error.find("invalid method"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());

    ConnectionSettings https;
    https.defaultScheme = "http";
    outcome = get(client, "//" + hostPort + "/x", https);
    EXPECT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(server.lastRequest().path, "/x");
}

// The sending thread's stop token: set before sending, nothing is sent; set while a server
// keeps silent, the transfer ends long before the client's own bound would end it.
TEST_F(HttpClientTest, AStopOnTheSendingThreadEndsTheRequestAsAFailure) {
    RecordingServer server;
    SilentListener silent;
    const HttpClient client;  // 30 s bound
    {
        std::stop_source stopped;
        stopped.request_stop();
        varnel::StopScope scope(stopped.get_token());
        EXPECT_EQ(get(client, server.baseUrl() + "/x").error,
                  "Get \"" + server.baseUrl() + "/x\": request stopped");
        EXPECT_TRUE(server.requests().empty());
    }
    EXPECT_FALSE(varnel::stopRequested());  // the scope put the thread's own token back

    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/_cluster/health";
    std::stop_source stop;
    HttpOutcome outcome;
    std::thread sending([&] {
        varnel::StopScope scope(stop.get_token());
        outcome = get(client, url);
    });
    std::this_thread::sleep_for(300ms);  // most likely mid-transfer; a stop before it ends it too
    stop.request_stop();
    sending.join();
    EXPECT_EQ(outcome.error, "Get \"" + url + "\": request stopped");
}

TEST_F(HttpClientTest, PasswordsInUrlsNeverReachErrorTexts) {
    HttpClient client;
    const std::string url = "http://elastic:s3cret@127.0.0.1:" + std::to_string(closedPort()) + "/";
    HttpOutcome outcome = get(client, url);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error.find("s3cret"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("elastic:xxxxx@"), std::string::npos) << outcome.error;
}

// Credentials go only where the user pointed: a redirect is followed within the same scheme,
// host and port, and refused anywhere else, naming the target without its user information
// or query.
TEST_F(HttpClientTest, FollowsRedirectsOnlyWithinTheOrigin) {
    RecordingServer origin;
    RecordingServer elsewhere;
    const std::string originPort = std::to_string(origin.port());
    const std::string otherPort = std::to_string(elsewhere.port());
    struct Case {
        std::string name;
        std::string location;
        std::string refusedTarget;  // empty: followed
    };
    const std::vector<Case> cases = {
        {"a relative path", "/new?x=1", ""},
        {"the same origin in full", "HTTP://127.0.0.1:" + originPort + "/new", ""},
        {"another port", elsewhere.baseUrl() + "/new", "http://127.0.0.1:" + otherPort + "/new"},
        {"another host", "http://localhost:" + originPort + "/new",
         "http://localhost:" + originPort + "/new"},
        {"protocol-relative elsewhere", "//127.0.0.1:" + otherPort + "/new",
         "http://127.0.0.1:" + otherPort + "/new"},
        {"another scheme", "https://127.0.0.1:" + originPort + "/new",
         "https://127.0.0.1:" + originPort + "/new"},
        {"credentials and a query", "http://elastic:s3cret@127.0.0.1:" + otherPort + "/new?token=t0ken",
         "http://127.0.0.1:" + otherPort + "/new"},
    };
    HttpClient client;
    ConnectionSettings settings;
    settings.username = "elastic";
    settings.password = "pa55word";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        origin.clear();
        elsewhere.clear();
        // Two hops, so the check also holds after a redirect was followed.
        origin.setHandler([&](const RecordedRequest& request) {
            if (request.path == "/first") {
                return CannedReply(307, "", "", {{"Location", "/second"}});
            }
            if (request.path == "/second") {
                return CannedReply(302, "", "", {{"Location", c.location}});
            }
            return CannedReply(200, "{\"moved\":true}");
        });
        const std::string url = origin.baseUrl() + "/first";

        HttpOutcome outcome = client.send({"POST", url, std::string("{}"), {}}, settings);

        if (c.refusedTarget.empty()) {
            ASSERT_TRUE(outcome.ok()) << outcome.error;
            EXPECT_EQ(outcome.reply.status, 200);
            EXPECT_EQ(outcome.reply.body, "{\"moved\":true}");
            EXPECT_EQ(origin.requests().size(), 3u);
        } else {
            EXPECT_EQ(outcome.error,
                      "Post \"" + url + "\": 拒绝跟随指向其他协议、主机或端口的重定向: " + c.refusedTarget);
            EXPECT_EQ(origin.requests().size(), 2u);
            EXPECT_TRUE(elsewhere.requests().empty());
        }
        for (const char* secret : {"s3cret", "pa55word", "t0ken"}) {
            EXPECT_EQ(outcome.error.find(secret), std::string::npos) << outcome.error;
        }
    }
}

class HttpClientTlsTest : public HttpClientTest {
protected:
    TestCertificate authority = TestCertificate::authority("Varnel Test CA");
    TestCertificate otherAuthority = TestCertificate::authority("Unrelated CA");
    TestCertificate signedServer = TestCertificate::serverSignedBy(authority);
    TestCertificate selfSigned = TestCertificate::selfSignedServer();
};

TEST_F(HttpClientTlsTest, VerifiesAgainstTheChosenRoots) {
    RecordingServer server(&signedServer);
    RecordingServer selfSignedServer(&selfSigned);
    HttpClient client;
    const std::string url = server.baseUrl() + "/_cluster/health";
    struct Case {
        const char* name;
        ConnectionSettings settings;
        bool passes;
    };
    const Case cases[] = {
        {"system roots", {}, false},
        {"the CA", withRoots(authority.certificatePem()), true},
        {"the CA among other blocks",
         withRoots("junk\n" + otherAuthority.certificatePem() + authority.privateKeyPem() +
                   authority.certificatePem()),
         true},
        {"another CA", withRoots(otherAuthority.certificatePem()), false},
        {"no readable certificate",
         withRoots("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"), false},
        {"skip", skipping(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpOutcome outcome = get(client, url, c.settings);
        EXPECT_EQ(outcome.ok(), c.passes) << outcome.error;
        if (!c.passes) {
            EXPECT_EQ(outcome.error.rfind("Get \"" + url + "\": ", 0), 0u) << outcome.error;
        }
    }
    EXPECT_TRUE(get(client, selfSignedServer.baseUrl() + "/", skipping()).ok());
    EXPECT_FALSE(get(client, selfSignedServer.baseUrl() + "/").ok());
}

// From TLS to plain text on the same host and port is no longer the origin the user chose.
TEST_F(HttpClientTlsTest, RefusesARedirectFromTlsToPlainText) {
    RecordingServer server(&selfSigned);
    const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/_cluster/health";
    server.setHandler([&](const RecordedRequest& request) {
        return request.path == "/old" ? CannedReply(301, "", "", {{"Location", plain}}) : CannedReply();
    });
    HttpClient client;
    const std::string url = server.baseUrl() + "/old";
    HttpOutcome outcome = get(client, url, skipping());
    EXPECT_EQ(outcome.error, "Get \"" + url + "\": 拒绝跟随指向其他协议、主机或端口的重定向: " + plain);
    EXPECT_EQ(server.requests().size(), 1u);
}

// A kept-alive connection or a cached TLS session verified under one trust choice must not
// carry a request made under another.
TEST_F(HttpClientTlsTest, NoConnectionCarriesOverBetweenTrustChoices) {
    RecordingServer server(&signedServer);
    HttpClient client;
    const std::string url = server.baseUrl() + "/";
    const auto theCa = withRoots(authority.certificatePem());
    const auto anotherCa = withRoots(otherAuthority.certificatePem());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(get(client, url, skipping()).ok());
        EXPECT_FALSE(get(client, url).ok()) << "system roots after skip";
        ASSERT_TRUE(get(client, url, theCa).ok());
        EXPECT_FALSE(get(client, url, anotherCa).ok()) << "another CA after the CA";
        EXPECT_FALSE(get(client, url).ok()) << "system roots after the CA";
        ASSERT_TRUE(get(client, url, withRoots(authority.certificatePem())).ok()) << "an equal CA set";
    }
}

TEST_F(HttpClientTest, ProxiesComeFromTheirVariablesOnly) {
    if (!TinyProxy::available()) {
        GTEST_SKIP() << "tinyproxy is not installed";
    }
    TinyProxy proxy;
    ASSERT_TRUE(proxy.running());
    TestCertificate authority = TestCertificate::authority("Proxy test CA");
    TestCertificate serverCertificate = TestCertificate::serverSignedBy(authority);
    RecordingServer server;
    RecordingServer tlsServer(&serverCertificate);
    HttpClient client;
    const auto proxied = [&] { return server.lastRequest().hasHeader("Via"); };

    env_.set("ALL_PROXY", "http://127.0.0.1:" + std::to_string(closedPort()));
    env_.set("all_proxy", "http://127.0.0.1:" + std::to_string(closedPort()));
    ASSERT_TRUE(get(client, server.baseUrl() + "/direct").ok()) << "ALL_PROXY must be ignored";
    EXPECT_FALSE(proxied());

    env_.set("HTTP_PROXY", proxy.url());
    HttpOutcome outcome = get(client, server.baseUrl() + "/through");
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_TRUE(proxied()) << "upper-case HTTP_PROXY";

    env_.set("NO_PROXY", "localhost,127.0.0.1");
    ASSERT_TRUE(get(client, server.baseUrl() + "/bypass").ok());
    EXPECT_FALSE(proxied()) << "NO_PROXY";
    env_.unset("NO_PROXY");
    env_.set("no_proxy", "127.0.0.1");
    ASSERT_TRUE(get(client, server.baseUrl() + "/bypass-lower").ok());
    EXPECT_FALSE(proxied()) << "no_proxy";
    env_.unset("no_proxy");

    env_.unset("HTTP_PROXY");
    env_.set("http_proxy", proxy.url());
    ASSERT_TRUE(get(client, server.baseUrl() + "/through-lower").ok());
    EXPECT_TRUE(proxied()) << "lower-case http_proxy";

    // HTTPS goes through HTTPS_PROXY as a tunnel; HTTP_PROXY alone does not apply to it.
    ASSERT_TRUE(get(client, tlsServer.baseUrl() + "/tls", withRoots(authority.certificatePem())).ok());
    EXPECT_EQ(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(tlsServer.port())), std::string::npos);
    env_.set("HTTPS_PROXY", proxy.url());
    outcome = get(client, tlsServer.baseUrl() + "/tls", withRoots(authority.certificatePem()));
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(tlsServer.port())), std::string::npos)
        << proxy.log();
}
