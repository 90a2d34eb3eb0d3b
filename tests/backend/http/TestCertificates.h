#pragma once

#include <memory>
#include <string>

// Certificates made at test time with OpenSSL: a CA, a server certificate it signed, and a
// self-signed server certificate, all for 127.0.0.1 and localhost.
namespace varnel::testing {

struct KeyPair;

class TestCertificate {
public:
    TestCertificate(TestCertificate&&) noexcept;
    TestCertificate& operator=(TestCertificate&&) noexcept;
    ~TestCertificate();

    // A CA certificate (basicConstraints CA:TRUE) with the given common name.
    static TestCertificate authority(const std::string& commonName);
    // A server certificate for 127.0.0.1/localhost, signed by the authority.
    static TestCertificate serverSignedBy(const TestCertificate& authority);
    // A server certificate for 127.0.0.1/localhost that signs itself.
    static TestCertificate selfSignedServer();

    std::string certificatePem() const;
    std::string privateKeyPem() const;
    // OpenSSL handles (X509*, EVP_PKEY*), owned by this object.
    void* x509() const;
    void* privateKey() const;

private:
    TestCertificate();
    std::unique_ptr<KeyPair> pair_;
};

}  // namespace varnel::testing
