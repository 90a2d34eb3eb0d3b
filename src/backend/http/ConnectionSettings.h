#pragma once

#include <memory>
#include <string>

#include "backend/http/TrustedRoots.h"

namespace varnel::http {

enum class TlsVerification {
    SystemRoots,  // chain and host name against the operating system's roots
    Skip,         // any server certificate is accepted
    CustomRoots,  // chain and host name against exactly ConnectionSettings::customRoots
    Pinned,       // the presented chain holds ConnectionSettings::pinnedFingerprint and leads to it
};

// What a request carries of its connection: credentials, TLS and the default scheme.
// Requests take one immutable snapshot of these, so a concurrent switch never mixes two.
struct ConnectionSettings {
    std::string username;
    std::string password;
    std::string defaultScheme;  // "http", "https" or empty: used only for a URL starting with "//"
    TlsVerification verification = TlsVerification::SystemRoots;
    std::shared_ptr<const TrustedRoots> customRoots;  // set for CustomRoots
    // SHA-256 of a certificate, 64 lower-case hex digits: set for Pinned.
    std::string pinnedFingerprint;
    // The whole value of an Authorization header ("ApiKey …", "Bearer …"), sent instead of
    // basic authentication when set. A secret.
    std::string authorization;
    // PEM texts for TLS client authentication, both or neither; the key is a secret.
    std::string clientCertificate;
    std::string clientKey;

    // Basic authentication only with both parts present and no other authorization.
    bool hasCredentials() const { return authorization.empty() && !username.empty() && !password.empty(); }
};

}  // namespace varnel::http
