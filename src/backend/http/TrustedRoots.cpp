#include "backend/http/TrustedRoots.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

namespace varnel::http {

struct TrustedRoots::Certificates {
    std::vector<X509*> list;
    ~Certificates() {
        for (X509* certificate : list) {
            X509_free(certificate);
        }
    }
};

namespace {

struct PemBlock {
    std::string_view type;
    std::string_view body;  // between the BEGIN and END lines
};

// Finds the next "-----BEGIN T-----" … "-----END T-----" block at or after pos. A BEGIN line
// without its END is passed over, so a broken block cannot hide the ones after it.
bool nextPemBlock(std::string_view text, std::size_t& pos, PemBlock& block) {
    static constexpr std::string_view kBegin = "-----BEGIN ";
    static constexpr std::string_view kDashes = "-----";
    while (true) {
        std::size_t begin = text.find(kBegin, pos);
        if (begin == std::string_view::npos) {
            return false;
        }
        std::size_t typeStart = begin + kBegin.size();
        std::size_t typeEnd = text.find(kDashes, typeStart);
        std::size_t lineEnd = text.find('\n', typeStart);
        if (typeEnd == std::string_view::npos || (lineEnd != std::string_view::npos && typeEnd > lineEnd)) {
            pos = typeStart;
            continue;
        }
        std::string_view type = text.substr(typeStart, typeEnd - typeStart);
        std::string endLine = "-----END " + std::string(type) + "-----";
        std::size_t bodyStart = typeEnd + kDashes.size();
        std::size_t end = text.find(endLine, bodyStart);
        std::size_t nextBegin = text.find(kBegin, bodyStart);
        if (end == std::string_view::npos || (nextBegin != std::string_view::npos && nextBegin < end)) {
            pos = bodyStart;
            continue;
        }
        block.type = type;
        block.body = text.substr(bodyStart, end - bodyStart);
        pos = end + endLine.size();
        return true;
    }
}

// Base64 of a PEM body; false for headers ("Proc-Type: …") or characters outside base64.
bool decodePemBody(std::string_view body, std::string& der) {
    std::string compact;
    compact.reserve(body.size());
    for (char c : body) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '/' || c == '=';
        if (!base64) {
            return false;
        }
        compact.push_back(c);
    }
    if (compact.empty() || compact.size() % 4 != 0) {
        return false;
    }
    der.assign(compact.size() / 4 * 3, '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                                  reinterpret_cast<const unsigned char*>(compact.data()),
                                  static_cast<int>(compact.size()));
    if (written < 0) {
        return false;
    }
    std::size_t padding = 0;
    for (auto it = compact.rbegin(); it != compact.rend() && *it == '='; ++it) {
        ++padding;
    }
    if (padding > 2) {
        return false;
    }
    der.resize(static_cast<std::size_t>(written) - padding);
    return true;
}

X509* parseDer(const std::string& der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (certificate && cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        X509_free(certificate);  // trailing bytes: not one certificate
        return nullptr;
    }
    return certificate;
}

std::string hex(const unsigned char* bytes, unsigned int length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

}  // namespace

TrustedRoots::TrustedRoots(std::unique_ptr<Certificates> certificates)
    : certificates_(std::move(certificates)) {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    if (digest && EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) == 1) {
        for (std::size_t i = 0; i < certificates_->list.size(); ++i) {
            std::string encoded = der(i);
            EVP_DigestUpdate(digest, encoded.data(), encoded.size());
        }
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(digest, value, &length) == 1) {
            fingerprint_ = hex(value, length);
        }
    }
    EVP_MD_CTX_free(digest);
    if (fingerprint_.empty()) {
        // Never let two different sets look alike: an unreadable digest matches nothing.
        fingerprint_ = "unhashed-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    }
}

TrustedRoots::~TrustedRoots() = default;

std::shared_ptr<const TrustedRoots> TrustedRoots::fromPem(std::string_view pemText) {
    auto certificates = std::make_unique<Certificates>();
    std::size_t pos = 0;
    PemBlock block;
    std::string der;
    while (nextPemBlock(pemText, pos, block)) {
        if (block.type != "CERTIFICATE" || !decodePemBody(block.body, der)) {
            continue;
        }
        if (X509* certificate = parseDer(der)) {
            certificates->list.push_back(certificate);
        }
    }
    return std::shared_ptr<const TrustedRoots>(new TrustedRoots(std::move(certificates)));
}

std::size_t TrustedRoots::size() const {
    return certificates_->list.size();
}

const std::string& TrustedRoots::fingerprint() const {
    return fingerprint_;
}

std::string TrustedRoots::der(std::size_t index) const {
    if (index >= certificates_->list.size()) {
        return {};
    }
    unsigned char* buffer = nullptr;
    int length = i2d_X509(certificates_->list[index], &buffer);
    if (length <= 0) {
        return {};
    }
    std::string out(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    OPENSSL_free(buffer);
    return out;
}

bool TrustedRoots::installInto(void* sslContext) const {
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        return false;
    }
    for (X509* certificate : certificates_->list) {
        if (X509_STORE_add_cert(store, certificate) != 1) {
            X509_STORE_free(store);
            return false;
        }
    }
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);  // takes ownership
    return true;
}

}  // namespace varnel::http
