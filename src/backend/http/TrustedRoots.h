#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace varnel::http {

// The certificates a connection's CA text names, parsed once when the connection is made
// current. Immutable, so requests on any thread may share one set.
class TrustedRoots {
public:
    // Every PEM "CERTIFICATE" block of the text; blocks of other types, blocks with
    // headers and certificates that fail to parse are skipped silently. An empty result is
    // a valid set that verifies nothing.
    static std::shared_ptr<const TrustedRoots> fromPem(std::string_view pemText);

    ~TrustedRoots();
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

    std::size_t size() const;
    // SHA-256 over the DER of every certificate, in hex: equal sets, equal fingerprints.
    const std::string& fingerprint() const;
    // DER encoding of certificate i, for tests and diagnostics.
    std::string der(std::size_t index) const;

    // Replaces the trust store of an OpenSSL SSL_CTX (passed untyped to keep OpenSSL out of
    // this header) by exactly these certificates. Returns false when OpenSSL fails.
    bool installInto(void* sslContext) const;

private:
    struct Certificates;
    explicit TrustedRoots(std::unique_ptr<Certificates> certificates);

    std::unique_ptr<Certificates> certificates_;
    std::string fingerprint_;
};

}  // namespace varnel::http
