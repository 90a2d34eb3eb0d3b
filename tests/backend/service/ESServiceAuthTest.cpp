// Whole connection records made current and tested: the authentication each names, client
// certificates and pinned fingerprints over real HTTPS, the server's distribution and
// version, and records that cannot be used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <list>

#include "FakeCluster.h"
#include "RecordingServer.h"
#include "TestCertificates.h"
#include "backend/service/ESService.h"

using namespace varnel;
using nlohmann::json;
using varnel::testing::TestCertificate;

namespace service_auth_test {

constexpr const char* kOpenSearchRoot =
    R"({"name":"os-node-1","cluster_name":"search","version":{"distribution":"opensearch","number":"2.11.0"}})";

std::string colonsUpper(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out += (i == 0 ? "" : ":") + hex.substr(i, 2);
    }
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

Connect recordFor(const std::string& host) {
    Connect connect;
    connect.id = 3;
    connect.name = "cluster";
    connect.host = host;
    connect.useSSL = host.rfind("https", 0) == 0;
    return connect;
}

class ServiceAuthTest : public ::testing::Test {
protected:
    // Ahead of the service, so that its kept-alive connections close before a stand-in stops.
    fakecluster::FakeCluster& makeCluster(fakecluster::ServerOptions options = {}) {
        fakecluster::FakeCluster& cluster = clusters_.emplace_back(std::move(options));
        cluster.start();
        return cluster;
    }
    std::list<fakecluster::FakeCluster> clusters_;
    ESService service;
};

TEST_F(ServiceAuthTest, AuthorizationByTheRecordsAuthType) {
    fakecluster::FakeCluster& cluster = makeCluster();
    struct Case {
        const char* authType;
        const char* header;  // "" for none
    };
    const Case cases[] = {
        {"apikey", "ApiKey VnVBQ2s1Ukc6dWk2ZXk0MzNT"},
        {"APIKEY", "ApiKey VnVBQ2s1Ukc6dWk2ZXk0MzNT"},
        {"bearer", "Bearer dGhlLXRva2Vu"},
        {"basic", "Basic ZWxhc3RpYzpwdw=="},
        {"", "Basic ZWxhc3RpYzpwdw=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authType);
        Connect connect = recordFor(cluster.baseUrl());
        connect.authType = c.authType;
        connect.username = "elastic";
        connect.password = "pw";
        connect.apiKey = "VnVBQ2s1Ukc6dWk2ZXk0MzNT\n";  // as pasted, with its line break
        connect.token = " dGhlLXRva2Vu";
        ASSERT_EQ(service.UseConnect(connect).err, "");
        ASSERT_EQ(service.GetHealth().err, "");
        EXPECT_EQ(cluster.lastRequest()->header("Authorization"), c.header);
        EXPECT_EQ(service.TestConnect(connect).err, "");
        EXPECT_EQ(cluster.lastRequest()->path, "/_cluster/health");
        EXPECT_EQ(cluster.lastRequest()->header("Authorization"), c.header);
    }
}

TEST_F(ServiceAuthTest, UnusableRecordsFailWithoutSending) {
    fakecluster::FakeCluster& cluster = makeCluster();
    TestCertificate authority = TestCertificate::authority("Form CA");
    TestCertificate client = TestCertificate::clientSignedBy(authority, "client");
    struct Case {
        const char* name;
        std::function<void(Connect&)> change;
        const char* error;
    };
    const Case cases[] = {
        {"empty API key", [](Connect& c) { c.authType = "apikey"; }, "API 密钥为空"},
        {"API key with a blank",
         [](Connect& c) {
             c.authType = "apikey";
             c.apiKey = "ab cd";
         },
         "API 密钥含有"},
        {"empty token", [](Connect& c) { c.authType = "bearer"; }, "令牌为空"},
        {"unknown auth", [](Connect& c) { c.authType = "kerberos"; }, "未知的认证方式：kerberos"},
        {"certificate alone", [&](Connect& c) { c.clientCert = client.certificatePem(); }, "需同时提供"},
        {"broken key",
         [&](Connect& c) {
             c.clientCert = client.certificatePem();
             c.clientKey = "-----BEGIN PRIVATE KEY-----\nc2VjcmV0\n-----END PRIVATE KEY-----\n";
         },
         "客户端私钥："},
        {"another key",
         [&](Connect& c) {
             c.clientCert = client.certificatePem();
             c.clientKey = authority.privateKeyPem();
         },
         "不匹配"},
        {"short fingerprint", [](Connect& c) { c.caFingerprint = "AB:CD"; }, "CA 指纹："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect connect = recordFor(cluster.baseUrl());
        c.change(connect);
        cluster.clearRequests();
        const std::string used = service.UseConnect(connect).err;
        EXPECT_NE(used.find(c.error), std::string::npos) << used;
        EXPECT_EQ(service.GetHealth().err, used);
        EXPECT_EQ(service.TestConnect(connect).err, used);
        EXPECT_EQ(cluster.requestCount(), 0u);
        EXPECT_EQ(used.find("c2VjcmV0"), std::string::npos);
    }
}

TEST_F(ServiceAuthTest, SelectionReadsTheDistributionAndVersion) {
    fakecluster::FakeCluster& cluster = makeCluster();
    EXPECT_TRUE(service.GetServerInfo().result.is_null());
    ResultResp used = service.UseConnect(recordFor(cluster.baseUrl()));
    ASSERT_EQ(used.err, "");
    EXPECT_EQ(used.result["distribution"], "elasticsearch");
    EXPECT_EQ(used.result["version"], "8.7.1");
    EXPECT_EQ(used.result["major"], 8);
    EXPECT_EQ(used.result["label"], "Elasticsearch 8.7.1");
    EXPECT_EQ(used.result["clusterName"], "varnel-fake");
    EXPECT_EQ(service.GetServerInfo().result, used.result);

    // OpenSearch, whose nodes name the elected manager cluster_manager.
    cluster.addFault({.method = "GET", .path = "/", .body = kOpenSearchRoot});
    cluster.addFault(
        {.method = "GET",
         .path = "/_cat/nodes",
         .body = R"([{"name":"os-1","cluster_manager":"*"},{"name":"os-2","cluster_manager":"-"}])"});
    used = service.UseConnect(recordFor(cluster.baseUrl()));
    ASSERT_EQ(used.err, "");
    EXPECT_EQ(used.result["label"], "OpenSearch 2.11.0");
    EXPECT_EQ(used.result["name"], "os-node-1");
    ResultsResp nodes = service.GetNodes();
    ASSERT_EQ(nodes.err, "");
    EXPECT_EQ(nodes.results, json::parse(R"([{"name":"os-1","master":"*"},{"name":"os-2","master":"-"}])"));
    EXPECT_NE(cluster.lastRequest()->query.find("cluster_manager"), std::string::npos);

    // Serverless, and a root document that is none: the connection is current all the same.
    cluster.clearFaults();
    cluster.addFault(
        {.method = "GET",
         .path = "/",
         .body = R"({"name":"serverless","version":{"number":"8.11.0","build_flavor":"serverless"}})"});
    EXPECT_EQ(service.UseConnect(recordFor(cluster.baseUrl())).result["label"], "Elasticsearch Serverless");
    cluster.clearFaults();
    cluster.addFault({.method = "GET", .path = "/", .body = "[1]"});
    used = service.UseConnect(recordFor(cluster.baseUrl()));
    EXPECT_NE(used.err, "");
    EXPECT_TRUE(service.GetServerInfo().result.is_null());
    EXPECT_EQ(service.GetHealth().err, "");
}

TEST_F(ServiceAuthTest, ConnectionTestFallsBackToTheRootDocument) {
    fakecluster::FakeCluster& cluster = makeCluster();
    const Connect connect = recordFor(cluster.baseUrl());
    EXPECT_EQ(service.TestConnect(connect).err, "");
    EXPECT_TRUE(service.TestConnect(connect).result.is_null());
    for (int status : {403, 410}) {
        SCOPED_TRACE(status);
        cluster.clearFaults();
        cluster.addFault(
            {.method = "GET", .path = "/_cluster/health", .status = status, .body = R"({"error":"no"})"});
        cluster.addFault({.method = "GET", .path = "/", .body = kOpenSearchRoot});
        ResultResp tested = service.TestConnect(connect);
        EXPECT_EQ(tested.err, "");
        EXPECT_EQ(tested.result["label"], "OpenSearch 2.11.0");
        EXPECT_EQ(tested.result["name"], "os-node-1");
    }
    cluster.clearFaults();
    cluster.addFault(
        {.method = "GET", .path = "/_cluster/health", .status = 403, .body = R"({"error":"health"})"});
    cluster.addFault({.method = "GET", .path = "/", .status = 403, .body = R"({"error":"root"})"});
    EXPECT_EQ(service.TestConnect(connect).err, R"({"error":"root"})");
    cluster.clearFaults();
    cluster.addFault(
        {.method = "GET", .path = "/_cluster/health", .status = 401, .body = R"({"error":"auth"})"});
    EXPECT_EQ(service.TestConnect(connect).err, R"({"error":"auth"})");
}

// The stand-in over HTTPS presents its certificate and the CA that signed it.
TEST_F(ServiceAuthTest, FingerprintInEveryFormOverHttps) {
    TestCertificate authority = TestCertificate::authority("Cluster HTTP CA");
    TestCertificate server = TestCertificate::serverSignedBy(authority);
    const auto folder = std::filesystem::temp_directory_path() / ("varnel-pin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "chain.pem") << server.certificatePem() << authority.certificatePem();
    std::ofstream(folder / "server.key") << server.privateKeyPem();
    fakecluster::ServerOptions options;
    options.certFile = (folder / "chain.pem").string();
    options.keyFile = (folder / "server.key").string();
    fakecluster::FakeCluster& cluster = makeCluster(options);
    std::filesystem::remove_all(folder);

    const std::string hex = authority.sha256();
    for (const std::string& form : {hex, colonsUpper(hex), colonsUpper(server.sha256())}) {
        SCOPED_TRACE(form);
        Connect connect = recordFor(cluster.baseUrl());
        connect.caFingerprint = form;
        EXPECT_EQ(service.TestConnect(connect).err, "");
        ASSERT_EQ(service.UseConnect(connect).err, "");
        EXPECT_EQ(service.GetHealth().err, "");
    }

    Connect wrong = recordFor(cluster.baseUrl());
    const std::string other = TestCertificate::authority("Other").sha256();
    wrong.caFingerprint = colonsUpper(other);
    cluster.clearRequests();
    const std::string failure = service.TestConnect(wrong).err;
    EXPECT_NE(failure.find("证书指纹不符"), std::string::npos) << failure;
    EXPECT_NE(failure.find(other), std::string::npos) << failure;
    EXPECT_NE(failure.find(hex), std::string::npos) << failure;
    EXPECT_NE(service.UseConnect(wrong).err.find(other), std::string::npos);
    EXPECT_NE(service.GetHealth().err.find("证书指纹不符"), std::string::npos);
    EXPECT_EQ(cluster.requestCount(), 0u);

    // Skipping verification still wins; without a fingerprint the system roots refuse.
    wrong.skipSSLVerify = true;
    EXPECT_EQ(service.TestConnect(wrong).err, "");
    EXPECT_NE(service.TestConnect(recordFor(cluster.baseUrl())).err, "");
}

TEST_F(ServiceAuthTest, ClientCertificateOverHttps) {
    TestCertificate authority = TestCertificate::authority("Cluster CA");
    TestCertificate server = TestCertificate::serverSignedBy(authority);
    TestCertificate clientAuthority = TestCertificate::authority("Admins CA");
    TestCertificate admin = TestCertificate::clientSignedBy(clientAuthority, "admin");
    varnel::testing::RecordingServer cluster(varnel::testing::TlsServerSetup{&server, {}, &clientAuthority});
    cluster.reply({200, R"({"name":"n1","cluster_name":"mtls","version":{"number":"9.0.1"}})"});
    ESService service;  // goes before the server, with its kept connection

    Connect connect = recordFor(cluster.baseUrl());
    connect.caCert = authority.certificatePem();
    connect.clientCert = admin.certificatePem();
    connect.clientKey = admin.privateKeyPem();
    EXPECT_EQ(service.TestConnect(connect).err, "");
    ResultResp used = service.UseConnect(connect);
    ASSERT_EQ(used.err, "");
    EXPECT_EQ(used.result["label"], "Elasticsearch 9.0.1");
    EXPECT_EQ(service.GetHealth().err, "");

    Connect without = connect;
    without.clientCert.clear();
    without.clientKey.clear();
    EXPECT_NE(service.TestConnect(without).err, "");
    EXPECT_NE(service.UseConnect(without).err, "");
    const std::string failed = service.GetHealth().err;
    EXPECT_NE(failed, "");
    EXPECT_EQ(failed.find("PRIVATE KEY"), std::string::npos);
}

}  // namespace service_auth_test
