#include "backend/common/TlsText.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <memory>

namespace varnel::tlstext {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Certificate = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Bio readerOf(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Refuses every pass phrase request: an encrypted key is reported, never prompted for.
int noPassphrase(char*, int, int, void*) {
    return -1;
}

bool onlySpace(std::string_view text) {
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

std::size_t countOf(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

std::string normalizeFingerprint(std::string_view text, std::string& error) {
    error.clear();
    if (const auto equals = text.find('='); equals != std::string_view::npos) {
        text.remove_prefix(equals + 1);  // "SHA256 Fingerprint=AB:CD:…"
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    const bool separated = text.find_first_of(": ") != std::string_view::npos;
    std::string digits;
    std::size_t group = 0;
    for (char c : text) {
        if (separated && (c == ':' || c == ' ')) {
            if (group != 2) {
                error = "指纹格式不对：冒号只能分隔每两位十六进制数字";
                return {};
            }
            group = 0;
            continue;
        }
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            error = "指纹只能含十六进制数字和冒号";
            return {};
        }
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ++group;
    }
    if (separated && group != 2) {
        error = "指纹格式不对：冒号只能分隔每两位十六进制数字";
        return {};
    }
    if (digits.size() != 64) {
        error = "SHA-256 指纹应有 64 位十六进制数字，这里有 " + std::to_string(digits.size()) + " 位";
        return {};
    }
    return digits;
}

std::string checkCertificatePem(std::string_view text) {
    if (onlySpace(text)) {
        return "证书为空";
    }
    const std::size_t blocks = countOf(text, "-----BEGIN ");
    if (blocks == 0) {
        return "不是 PEM 格式：缺少 -----BEGIN CERTIFICATE-----";
    }
    if (countOf(text, "-----BEGIN CERTIFICATE-----") != blocks) {
        return "PEM 文本中有非证书的块（证书只能含 CERTIFICATE 块）";
    }
    Bio reader = readerOf(text);
    std::size_t read = 0;
    while (true) {
        Certificate certificate(PEM_read_bio_X509(reader.get(), nullptr, noPassphrase, nullptr));
        if (!certificate) {
            break;
        }
        ++read;
    }
    ERR_clear_error();
    if (read != blocks) {
        return "第 " + std::to_string(read + 1) + " 个证书无法解析";
    }
    return {};
}

std::string checkPrivateKeyPem(std::string_view text) {
    if (onlySpace(text)) {
        return "私钥为空";
    }
    const std::size_t blocks = countOf(text, "-----BEGIN ");
    if (blocks == 0) {
        return "不是 PEM 格式：缺少 -----BEGIN PRIVATE KEY-----";
    }
    if (blocks != 1) {
        return "私钥文本应只含一个 PEM 块，这里有 " + std::to_string(blocks) + " 个";
    }
    if (text.find("ENCRYPTED") != std::string_view::npos) {
        return "私钥已加密：请提供未加密的私钥";
    }
    if (text.find("PRIVATE KEY-----") == std::string_view::npos) {
        return "PEM 块不是私钥";
    }
    Bio reader = readerOf(text);
    Key key(PEM_read_bio_PrivateKey(reader.get(), nullptr, noPassphrase, nullptr));
    ERR_clear_error();
    if (!key) {
        return "私钥无法解析";
    }
    return {};
}

std::string checkKeyMatchesCertificate(std::string_view certificatePem, std::string_view keyPem) {
    Bio certificateReader = readerOf(certificatePem);
    Certificate certificate(PEM_read_bio_X509(certificateReader.get(), nullptr, noPassphrase, nullptr));
    Bio keyReader = readerOf(keyPem);
    Key key(PEM_read_bio_PrivateKey(keyReader.get(), nullptr, noPassphrase, nullptr));
    const bool matching = certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
    ERR_clear_error();
    return matching ? std::string() : "私钥与客户端证书不匹配";
}

}  // namespace varnel::tlstext
