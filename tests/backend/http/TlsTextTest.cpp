// The connection form's checks of fingerprints and PEM texts, on certificates made here.
#include <gtest/gtest.h>

#include <cctype>

#include "TestCertificates.h"
#include "backend/common/TlsText.h"

using namespace varnel;
using varnel::testing::TestCertificate;

namespace tls_text_test {

std::string upperWithColons(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out += (i == 0 ? "" : ":") + hex.substr(i, 2);
    }
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

TEST(TlsText, FingerprintsInEveryWrittenForm) {
    const std::string hex = TestCertificate::authority("Fingerprint CA").sha256();
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {hex, true},
        {upperWithColons(hex), true},
        {"  " + upperWithColons(hex) + "\n", true},
        {"sha256 Fingerprint=" + upperWithColons(hex), true},
        {hex.substr(0, 62), false},
        {hex + "00", false},
        {hex.substr(0, 63) + "g", false},
        {upperWithColons(hex).substr(1), false},  // a colon that splits a byte
        {hex.substr(0, 10) + ":" + hex.substr(10), false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::string normal = tlstext::normalizeFingerprint(c.text, error);
        EXPECT_EQ(normal, c.valid ? hex : "");
        EXPECT_EQ(error.empty(), c.valid) << error;
    }
}

TEST(TlsText, PemChecks) {
    TestCertificate authority = TestCertificate::authority("PEM CA");
    TestCertificate client = TestCertificate::clientSignedBy(authority, "pem-client");
    TestCertificate other = TestCertificate::clientSignedBy(authority, "other-client");
    const std::string cert = client.certificatePem();
    const std::string key = client.privateKeyPem();

    EXPECT_EQ(tlstext::checkCertificatePem(cert), "");
    EXPECT_EQ(tlstext::checkCertificatePem(cert + authority.certificatePem()), "");
    EXPECT_EQ(tlstext::checkPrivateKeyPem(key), "");
    EXPECT_EQ(tlstext::checkKeyMatchesCertificate(cert, key), "");

    // A line of the body missing: the DER inside no longer adds up.
    std::string broken = cert;
    const auto secondLine = broken.find('\n', broken.find('\n') + 1) + 1;
    broken.erase(secondLine, broken.find('\n', secondLine) + 1 - secondLine);
    std::string truncated = key.substr(0, key.size() / 2);
    const std::pair<std::string, std::string> badCertificates[] = {
        {"", "证书为空"},
        {"MIIB not pem", "不是 PEM 格式"},
        {key, "非证书"},
        {cert + key, "非证书"},
        {cert + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", "第 2 个证书"},
        {broken, "第 1 个证书"},
    };
    for (const auto& [text, expected] : badCertificates) {
        const std::string error = tlstext::checkCertificatePem(text);
        EXPECT_NE(error.find(expected), std::string::npos) << error << "\n" << text;
    }
    const std::pair<std::string, std::string> badKeys[] = {
        {"  \n", "私钥为空"},
        {"secret", "不是 PEM 格式"},
        {cert, "不是私钥"},
        {key + key, "只含一个"},
        {truncated, "无法解析"},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n", "已加密"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "无法解析"},
    };
    for (const auto& [text, expected] : badKeys) {
        const std::string error = tlstext::checkPrivateKeyPem(text);
        EXPECT_NE(error.find(expected), std::string::npos) << error;
        EXPECT_EQ(error.find("AAAA"), std::string::npos) << "an error never quotes the key";
    }
    EXPECT_NE(tlstext::checkKeyMatchesCertificate(cert, other.privateKeyPem()), "");
}

}  // namespace tls_text_test
