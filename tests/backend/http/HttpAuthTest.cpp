// Authentication and trust beyond basic credentials, over real TLS with certificates made at
// test time: API keys and bearer tokens, client certificates, and pinned fingerprints.
#include <gtest/gtest.h>

#include "RecordingServer.h"
#include "TestCertificates.h"
#include "backend/http/HttpClient.h"

using namespace varnel::http;
using namespace varnel::testing;

namespace http_auth_test {

HttpOutcome get(const HttpClient& client, const std::string& url, const ConnectionSettings& settings) {
    return client.send({"GET", url, std::nullopt, {}}, settings);
}

ConnectionSettings trusting(const TestCertificate& root) {
    ConnectionSettings settings;
    settings.verification = TlsVerification::CustomRoots;
    settings.customRoots = TrustedRoots::fromPem(root.certificatePem());
    return settings;
}

ConnectionSettings pinned(const std::string& fingerprint) {
    ConnectionSettings settings;
    settings.verification = TlsVerification::Pinned;
    settings.pinnedFingerprint = fingerprint;
    return settings;
}

ConnectionSettings withClient(ConnectionSettings settings, const TestCertificate& client,
                              const std::string& chain = {}) {
    settings.clientCertificate = client.certificatePem() + chain;
    settings.clientKey = client.privateKeyPem();
    return settings;
}

class HttpAuthTest : public ::testing::Test {
protected:
    // The server presents itself, an intermediate and the root, as a cluster's keystore does.
    TestCertificate root = TestCertificate::authority("Pin Root CA");
    TestCertificate intermediate = TestCertificate::intermediateSignedBy(root, "Pin Intermediate CA");
    TestCertificate serverCertificate = TestCertificate::serverSignedBy(intermediate);
    TestCertificate clientAuthority = TestCertificate::authority("Client CA");
    TestCertificate clientIntermediate =
        TestCertificate::intermediateSignedBy(clientAuthority, "Client Sub CA");
    TestCertificate admin = TestCertificate::clientSignedBy(clientAuthority, "varnel-admin");
    TestCertificate chainedClient = TestCertificate::clientSignedBy(clientIntermediate, "varnel-chained");
    TestCertificate stranger =
        TestCertificate::clientSignedBy(TestCertificate::authority("Other CA"), "stranger");
};

TEST_F(HttpAuthTest, SendsTheAuthorizationInsteadOfBasicCredentials) {
    RecordingServer server(TlsServerSetup{&serverCertificate, {&intermediate}});
    HttpClient client;
    for (const std::string value :
         {"ApiKey VnVBQ2s1Ukc6dWk2ZXk0MzNTXzZGUlpYRUs4SEJPUQ==", "Bearer dGVzdC10b2tlbg"}) {
        SCOPED_TRACE(value);
        ConnectionSettings settings = trusting(root);
        settings.username = "elastic";
        settings.password = "not-sent";
        settings.authorization = value;
        HttpOutcome outcome = get(client, server.baseUrl() + "/", settings);
        ASSERT_TRUE(outcome.ok()) << outcome.error;
        const auto headers = server.lastRequest().headers;
        EXPECT_EQ(server.lastRequest().header("Authorization"), value);
        EXPECT_EQ(std::count_if(headers.begin(), headers.end(),
                                [](const auto& h) { return h.first == "Authorization"; }),
                  1);
    }

    // A value that would start another header is refused before anything is sent, unnamed.
    server.clear();
    ConnectionSettings settings = trusting(root);
    settings.authorization = "ApiKey secret-part\r\nX-Injected: 1";
    HttpOutcome outcome = get(client, server.baseUrl() + "/", settings);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error.find("secret-part"), std::string::npos) << outcome.error;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpAuthTest, ClientCertificateAcceptedOrRefused) {
    RecordingServer server(TlsServerSetup{&serverCertificate, {&intermediate}, &clientAuthority});
    HttpClient client;
    const std::string url = server.baseUrl() + "/_cluster/health";
    struct Case {
        const char* name;
        ConnectionSettings settings;
        bool passes;
    };
    const Case cases[] = {
        {"the client certificate", withClient(trusting(root), admin), true},
        {"a certificate with its chain",
         withClient(trusting(root), chainedClient, clientIntermediate.certificatePem()), true},
        {"no client certificate", trusting(root), false},
        {"a certificate of another CA", withClient(trusting(root), stranger), false},
        {"the client certificate again", withClient(trusting(root), admin), true},
    };
    // Twice, so that a kept connection or TLS session of one case would show in the next.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            HttpOutcome outcome = get(client, url, c.settings);
            EXPECT_EQ(outcome.ok(), c.passes) << outcome.error;
            if (outcome.ok()) {
                EXPECT_EQ(outcome.reply.status, 200);
            }
        }
    }
}

TEST_F(HttpAuthTest, PinTrustsAnyCertificateOfThePresentedChain) {
    RecordingServer server(TlsServerSetup{&serverCertificate, {&intermediate, &root}});
    HttpClient client;
    const std::string url = server.baseUrl() + "/";
    for (const TestCertificate* certificate : {&root, &intermediate, &serverCertificate}) {
        HttpOutcome outcome = get(client, url, pinned(certificate->sha256()));
        EXPECT_TRUE(outcome.ok()) << outcome.error;
    }
    // The pin replaces the host name check too: the identity is the pinned certificate.
    EXPECT_TRUE(
        get(client, "https://localhost:" + std::to_string(server.port()) + "/", pinned(root.sha256())).ok());
}

TEST_F(HttpAuthTest, WrongPinIsRefusedNamingBothFingerprints) {
    RecordingServer server(TlsServerSetup{&serverCertificate, {&intermediate}});
    HttpClient client;
    const std::string url = server.baseUrl() + "/";
    const std::string expected = TestCertificate::authority("Unrelated").sha256();
    ASSERT_TRUE(get(client, url, pinned(intermediate.sha256())).ok());  // a kept connection
    HttpOutcome outcome = get(client, url, pinned(expected));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error.rfind("Get \"" + url + "\": 证书指纹不符", 0), 0u) << outcome.error;
    EXPECT_NE(outcome.error.find(expected), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find(serverCertificate.sha256()), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find(intermediate.sha256()), std::string::npos) << outcome.error;
    EXPECT_EQ(server.requests().size(), 1u);  // only the first request got through
    EXPECT_FALSE(get(client, url, pinned("")).ok());
}

// Anyone can send a CA's certificate: a chain that holds the pinned certificate but whose
// server certificate it never signed is refused.
TEST_F(HttpAuthTest, PinnedCertificateMustHaveSignedTheChain) {
    TestCertificate impostorAuthority = TestCertificate::authority("Pin Root CA");
    TestCertificate impostor = TestCertificate::serverSignedBy(impostorAuthority);
    RecordingServer server(TlsServerSetup{&impostor, {&root}});
    HttpClient client;
    HttpOutcome outcome = get(client, server.baseUrl() + "/", pinned(root.sha256()));
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error.find("未经它签发"), std::string::npos) << outcome.error;
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace http_auth_test
