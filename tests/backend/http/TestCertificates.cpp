#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace varnel::testing {

struct KeyPair {
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    ~KeyPair() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

enum class Kind { Authority, Server, Client };

X509* newCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                     Kind kind) {
    static std::atomic<long> serial{1000};
    X509* certificate = X509_new();
    check(certificate != nullptr, "X509_new");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 30);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Varnel tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509* signer = issuer ? issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    if (kind == Kind::Authority) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else if (kind == Kind::Server) {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    } else {
        addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, signer, NID_ext_key_usage, "clientAuth");
    }
    addExtension(certificate, signer, NID_subject_key_identifier, "hash");
    check(X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return certificate;
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

}  // namespace

TestCertificate::TestCertificate() : pair_(std::make_unique<KeyPair>()) {}
TestCertificate::TestCertificate(TestCertificate&&) noexcept = default;
TestCertificate& TestCertificate::operator=(TestCertificate&&) noexcept = default;
TestCertificate::~TestCertificate() = default;

TestCertificate TestCertificate::authority(const std::string& commonName) {
    TestCertificate out;
    out.pair_->key = newKey();
    out.pair_->certificate = newCertificate(commonName, out.pair_->key, nullptr, nullptr, Kind::Authority);
    return out;
}

TestCertificate TestCertificate::serverSignedBy(const TestCertificate& authority) {
    TestCertificate out;
    out.pair_->key = newKey();
    out.pair_->certificate = newCertificate("127.0.0.1", out.pair_->key, authority.pair_->certificate,
                                            authority.pair_->key, Kind::Server);
    return out;
}

TestCertificate TestCertificate::selfSignedServer() {
    TestCertificate out;
    out.pair_->key = newKey();
    out.pair_->certificate = newCertificate("127.0.0.1", out.pair_->key, nullptr, nullptr, Kind::Server);
    return out;
}

TestCertificate TestCertificate::intermediateSignedBy(const TestCertificate& authority,
                                                      const std::string& commonName) {
    TestCertificate out;
    out.pair_->key = newKey();
    out.pair_->certificate = newCertificate(commonName, out.pair_->key, authority.pair_->certificate,
                                            authority.pair_->key, Kind::Authority);
    return out;
}

TestCertificate TestCertificate::clientSignedBy(const TestCertificate& authority,
                                                const std::string& commonName) {
    TestCertificate out;
    out.pair_->key = newKey();
    out.pair_->certificate = newCertificate(commonName, out.pair_->key, authority.pair_->certificate,
                                            authority.pair_->key, Kind::Client);
    return out;
}

std::string TestCertificate::sha256() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(X509_digest(pair_->certificate, EVP_sha256(), digest, &length) == 1, "digest");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 0xF]);
    }
    return out;
}

std::string TestCertificate::certificatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, pair_->certificate);
    return bioText(bio);
}

std::string TestCertificate::privateKeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, pair_->key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio);
}

void* TestCertificate::x509() const {
    return pair_->certificate;
}
void* TestCertificate::privateKey() const {
    return pair_->key;
}

}  // namespace varnel::testing
