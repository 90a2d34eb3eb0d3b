#pragma once

#include <memory>
#include <string>

// Certificates made at test time with OpenSSL: CAs and intermediates, server certificates
// for 127.0.0.1 and localhost (signed or self-signed), and client certificates.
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
    // A CA certificate signed by another authority: an intermediate.
    static TestCertificate intermediateSignedBy(const TestCertificate& authority,
                                                const std::string& commonName);
    // A TLS client certificate with the given common name, signed by the authority.
    static TestCertificate clientSignedBy(const TestCertificate& authority, const std::string& commonName);

    // SHA-256 of the DER encoding in lower-case hex.
    std::string sha256() const;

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
