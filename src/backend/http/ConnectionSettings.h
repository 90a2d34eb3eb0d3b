#pragma once

#include <memory>
#include <string>

#include "backend/http/TrustedRoots.h"

namespace varnel::http {

enum class TlsVerification {
    SystemRoots,  // chain and host name against the operating system's roots
    Skip,         // any server certificate is accepted
    CustomRoots,  // chain and host name against exactly ConnectionSettings::customRoots
};

// What a request carries of its connection: credentials, TLS and the default scheme.
// Requests take one immutable snapshot of these, so a concurrent switch never mixes two.
struct ConnectionSettings {
    std::string username;
    std::string password;
    std::string defaultScheme;  // "http", "https" or empty: used only for a URL starting with "//"
    TlsVerification verification = TlsVerification::SystemRoots;
    std::shared_ptr<const TrustedRoots> customRoots;  // set for CustomRoots

    // Basic authentication only with both parts present.
    bool hasCredentials() const { return !username.empty() && !password.empty(); }
};

}  // namespace varnel::http
