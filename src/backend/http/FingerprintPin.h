#pragma once

#include <string>
#include <vector>

namespace varnel::http {

// Trust by one certificate's SHA-256 fingerprint, for one request's TLS handshakes: a chain
// is accepted when a certificate in it has the fingerprint and, unless that certificate is
// the server's own, the server's certificate verifies up to it. The host name is not checked:
// the pinned certificate is the identity. Not shared between threads.
class FingerprintPin {
public:
    // `expected`: 64 lower-case hex digits.
    explicit FingerprintPin(std::string expected);
    FingerprintPin(const FingerprintPin&) = delete;
    FingerprintPin& operator=(const FingerprintPin&) = delete;

    // Makes this pin the whole certificate verification of an OpenSSL SSL_CTX (passed untyped
    // to keep OpenSSL out of this header). The pin must outlive the context's handshakes.
    bool installInto(void* sslContext);

    // After a refused handshake: why, naming the expected and the presented fingerprints.
    bool refused() const { return !refusal_.empty(); }
    const std::string& refusal() const { return refusal_; }

private:
    static int verifyChain(void* storeContext, void* self);
    int verify(void* storeContext);

    std::string expected_;
    std::string refusal_;
};

}  // namespace varnel::http
