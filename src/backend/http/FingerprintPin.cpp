#include "backend/http/FingerprintPin.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace varnel::http {
namespace {

std::string sha256Of(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 0xF]);
    }
    return out;
}

// The chain from the server's certificate up to the pinned one, checked with the pinned one
// as the only trust anchor (it need not sign itself).
bool leadsTo(X509* leaf, STACK_OF(X509) * presented, X509* anchor, std::string& why) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    bool ok = false;
    if (store && check && X509_STORE_add_cert(store, anchor) == 1 &&
        X509_STORE_CTX_init(check, store, leaf, presented) == 1) {
        X509_STORE_CTX_set_flags(check, X509_V_FLAG_PARTIAL_CHAIN);
        ok = X509_verify_cert(check) == 1;
        if (!ok) {
            why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(check));
        }
    } else {
        why = "OpenSSL could not check the chain";
    }
    X509_STORE_CTX_free(check);
    X509_STORE_free(store);
    return ok;
}

}  // namespace

FingerprintPin::FingerprintPin(std::string expected) : expected_(std::move(expected)) {}

bool FingerprintPin::installInto(void* sslContext) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_cert_verify_callback(
        context, [](X509_STORE_CTX* store, void* self) { return verifyChain(store, self); }, this);
    return true;
}

int FingerprintPin::verifyChain(void* storeContext, void* self) {
    return static_cast<FingerprintPin*>(self)->verify(storeContext);
}

int FingerprintPin::verify(void* storeContext) {
    auto* store = static_cast<X509_STORE_CTX*>(storeContext);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    STACK_OF(X509)* presented = X509_STORE_CTX_get0_untrusted(store);
    std::vector<X509*> chain;
    if (leaf) {
        chain.push_back(leaf);
    }
    for (int i = 0; presented && i < sk_X509_num(presented); ++i) {
        X509* certificate = sk_X509_value(presented, i);
        if (certificate && X509_cmp(certificate, leaf) != 0) {
            chain.push_back(certificate);
        }
    }
    std::string seen;
    for (X509* certificate : chain) {
        const std::string fingerprint = sha256Of(certificate);
        if (fingerprint != expected_) {
            seen += (seen.empty() ? "" : ", ") + fingerprint;
            continue;
        }
        std::string why;
        if (certificate == leaf || leadsTo(leaf, presented, certificate, why)) {
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
        refusal_ = "服务器证书链中有指纹为 " + expected_ + " 的证书，但服务器证书未经它签发（" + why + "）";
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_SIGNATURE_FAILURE);
        return 0;
    }
    refusal_ = "证书指纹不符：期望 " + expected_ + "，服务器出示的证书为 " + (seen.empty() ? "（无）" : seen);
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_UNTRUSTED);
    return 0;
}

}  // namespace varnel::http
