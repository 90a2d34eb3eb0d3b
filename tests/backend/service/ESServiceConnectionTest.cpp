// The current connection: switching, credentials and TLS on the wire, the connection test,
// and switching while requests are in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RecordingServer.h"
#include "TestCertificates.h"
#include "backend/service/ESService.h"

using namespace varnel;
using namespace varnel::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kBasicElastic = "Basic ZWxhc3RpYzpjaGFuZ2VtZQ==";  // elastic:changeme

ESServiceOptions quickOptions() {
    ESServiceOptions options;
    options.sharedClient.requestTimeout = 2s;
    options.testClient.requestTimeout = 500ms;
    return options;
}

class ESServiceConnectionTest : public ::testing::Test {
protected:
    TestCertificate authority = TestCertificate::authority("Cluster CA");
    TestCertificate signedServer = TestCertificate::serverSignedBy(authority);
    TestCertificate selfSigned = TestCertificate::selfSignedServer();
    ESService service{quickOptions()};
};

}  // namespace

TEST_F(ESServiceConnectionTest, SetConnectAnnouncesTheHostWithoutItsPassword) {
    ::testing::internal::CaptureStdout();
    service.SetConnect("a", "http://127.0.0.1:9200", "", "", "", false, false);
    service.SetConnect("b", "http://elastic:s3cret@127.0.0.1:9200", "", "", "", false, false);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "设置当前连接： http://127.0.0.1:9200\n"
              "设置当前连接： http://elastic:xxxxx@127.0.0.1:9200\n");
    Connect current = service.currentConnect();
    EXPECT_EQ(current.name, "b");
    EXPECT_EQ(current.id, 0);
}

TEST_F(ESServiceConnectionTest, CredentialsFollowTheCurrentConnection) {
    RecordingServer server;
    struct Step {
        const char* username;
        const char* password;
        const char* authorization;  // nullptr: no header
    };
    const Step steps[] = {
        {"elastic", "changeme", kBasicElastic},
        {"", "", nullptr},
        {"elastic", "", nullptr},
        {"", "changeme", nullptr},
        {"elastic", "changeme", kBasicElastic},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.username) + ":" + step.password);
        service.SetConnect("c", server.baseUrl(), step.username, step.password, "", false, false);
        ASSERT_EQ(service.GetHealth().err, "");
        EXPECT_EQ(server.lastRequest().hasHeader("Authorization"), step.authorization != nullptr);
        if (step.authorization) {
            EXPECT_EQ(server.lastRequest().header("Authorization"), step.authorization);
        }
    }
}

TEST_F(ESServiceConnectionTest, TlsChoicesFollowTheCurrentConnection) {
    RecordingServer signedCluster(&signedServer);
    RecordingServer selfSignedCluster(&selfSigned);
    const std::string ca = authority.certificatePem();
    struct Step {
        const char* name;
        const RecordingServer& cluster;
        std::string caCert;
        bool useSSL;
        bool skip;
        bool passes;
    };
    const Step steps[] = {
        {"skip accepts self-signed", selfSignedCluster, "", true, true, true},
        {"then verification on fails", selfSignedCluster, "", true, false, false},
        {"skip without useSSL has no effect", selfSignedCluster, "", false, true, false},
        {"the CA text verifies", signedCluster, ca, true, false, true},
        {"then no CA text: system roots", signedCluster, "", true, false, false},
        {"the CA text without useSSL has no effect", signedCluster, ca, false, false, false},
        {"skip then the CA again", selfSignedCluster, "", true, true, true},
        {"the CA does not vouch for the self-signed", selfSignedCluster, ca, true, false, false},
        {"a CA text with no certificate verifies nothing", signedCluster,
         "-----BEGIN CERTIFICATE-----\n-----END", true, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        service.SetConnect("tls", step.cluster.baseUrl(), "", "", step.caCert, step.useSSL, step.skip);
        ResultResp reply = service.GetHealth();
        EXPECT_EQ(reply.err.empty(), step.passes) << reply.err;
        if (!step.passes) {
            EXPECT_EQ(reply.err.rfind("Get \"" + step.cluster.baseUrl() + "/_cluster/health\": ", 0), 0u)
                << reply.err;
        }
    }
}

TEST_F(ESServiceConnectionTest, DefaultSchemeComesFromUseSSL) {
    RecordingServer plain;
    RecordingServer tls(&signedServer);
    const std::string plainHost = "//127.0.0.1:" + std::to_string(plain.port());
    const std::string tlsHost = "//127.0.0.1:" + std::to_string(tls.port());
    service.SetConnect("p", plainHost, "", "", "", false, false);
    EXPECT_EQ(service.GetHealth().err, "");
    service.SetConnect("t", tlsHost, "", "", authority.certificatePem(), true, false);
    EXPECT_EQ(service.GetHealth().err, "");
    EXPECT_EQ(tls.requests().size(), 1u);
    service.SetConnect("bare", "127.0.0.1:" + std::to_string(plain.port()), "", "", "", false, false);
    std::string err = service.GetHealth().err;
    EXPECT_EQ(err.rfind("Get \"127.0.0.1:", 0), 0u) << err;
    EXPECT_NE(err.find("no scheme"), std::string::npos) << err;
    EXPECT_EQ(plain.requests().size(), 1u);
}

TEST_F(ESServiceConnectionTest, TestClientReportsTheReasonOrNothing) {
    RecordingServer cluster;
    RecordingServer tlsCluster(&signedServer);
    SilentListener silent;
    RecordingServer hanging;
    hanging.reply({200, "{}", "application/json", {}, 3s});
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
    const std::string unauthorized =
        R"({"error":{"type":"security_exception","reason":"unable to authenticate user"},"status":401})";

    cluster.reply({200, R"({"status":"green"})", "application/json"});
    EXPECT_EQ(service.TestClient(cluster.baseUrl(), "elastic", "changeme", "", false, false), "");
    RecordedRequest sent = cluster.lastRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/_cluster/health");
    EXPECT_EQ(sent.header("Authorization"), kBasicElastic);
    EXPECT_FALSE(sent.hasHeader("Content-Type")) << "the test client has no default headers";

    EXPECT_EQ(service.TestClient(cluster.baseUrl(), "elastic", "", "", false, false), "");
    EXPECT_FALSE(cluster.lastRequest().hasHeader("Authorization"));

    cluster.reply(
        {401, unauthorized, "application/json", {{"WWW-Authenticate", "Basic realm=\"security\""}}});
    EXPECT_EQ(service.TestClient(cluster.baseUrl(), "elastic", "wrong", "", false, false), unauthorized);
    cluster.reply({503, "", ""});
    EXPECT_EQ(service.TestClient(cluster.baseUrl(), "", "", "", false, false), "503 Service Unavailable");
    cluster.reply({201, "{}", "application/json"});
    EXPECT_EQ(service.TestClient(cluster.baseUrl(), "", "", "", false, false), "{}");

    std::string refused = service.TestClient(closed, "", "", "", false, false);
    EXPECT_EQ(refused.rfind("Get \"" + closed + "/_cluster/health\": ", 0), 0u) << refused;

    auto started = std::chrono::steady_clock::now();
    std::string timedOut = service.TestClient(hanging.baseUrl(), "", "", "", false, false);
    EXPECT_NE(timedOut.find("imed out"), std::string::npos) << timedOut;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);

    EXPECT_EQ(service.TestClient(tlsCluster.baseUrl(), "", "", authority.certificatePem(), true, false), "");
    EXPECT_NE(service.TestClient(tlsCluster.baseUrl(), "", "", "", true, false), "");
    EXPECT_EQ(service.TestClient(tlsCluster.baseUrl(), "", "", "", true, true), "");
    EXPECT_NE(service.TestClient("", "", "", "", false, false), "");

    // The test leaves the current connection alone.
    EXPECT_EQ(service.GetHealth().err, "请先选择一个集群");
}

TEST_F(ESServiceConnectionTest, DefaultTestClientIsBoundedAtThirtySeconds) {
    EXPECT_EQ(ESServiceOptions{}.testClient.requestTimeout, 30s);
    EXPECT_EQ(ESServiceOptions{}.sharedClient.requestTimeout, 30s);
    EXPECT_FALSE(ESServiceOptions{}.testClient.jsonHeaders);
}

// Requests in flight while the connection flips between two clusters with different
// credentials: each cluster must only ever see its own.
TEST_F(ESServiceConnectionTest, SwitchingIsAtomicForRequestsInFlight) {
    struct Cluster {
        RecordingServer server;
        std::string user;
        std::string password;
        std::string expected;
        std::atomic<int> seen{0};
        std::atomic<int> foreign{0};
    };
    Cluster a;
    a.user = "alice";
    a.password = "alice-secret";
    a.expected = "Basic YWxpY2U6YWxpY2Utc2VjcmV0";
    Cluster b;
    b.user = "bob";
    b.password = "bob-secret";
    b.expected = "Basic Ym9iOmJvYi1zZWNyZXQ=";
    for (Cluster* cluster : {&a, &b}) {
        cluster->server.setHandler([cluster](const RecordedRequest& request) {
            ++cluster->seen;
            if (request.header("Authorization") != cluster->expected) {
                ++cluster->foreign;
            }
            return CannedReply{};
        });
    }
    auto select = [&](Cluster& cluster) {
        service.SetConnect(cluster.user, cluster.server.baseUrl(), cluster.user, cluster.password, "", false,
                           false);
    };
    select(a);

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 60; ++i) {
                if (!service.GetHealth().err.empty()) {
                    ++failures;
                }
            }
        });
    }
    std::thread flipper([&] {
        for (int i = 0; !stop; ++i) {
            select(i % 2 == 0 ? b : a);
            std::this_thread::sleep_for(200us);
        }
    });
    for (auto& worker : workers) {
        worker.join();
    }
    stop = true;
    flipper.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(a.seen + b.seen, 480);
    EXPECT_GT(a.seen, 0);
    EXPECT_GT(b.seen, 0);
    EXPECT_EQ(a.foreign, 0);
    EXPECT_EQ(b.foreign, 0);
}
