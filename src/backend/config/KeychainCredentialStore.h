#pragma once

#include <chrono>

#include "backend/config/CredentialStore.h"

namespace varnel {

// The platform's credential store (Secret Service, Credential Manager, Keychain) through
// QtKeychain. Its jobs need an event loop, so they run on one thread for the whole process
// (the Secret Service client stays bound to the thread that first used it) and any worker
// thread can wait for them. Needs a QCoreApplication.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(std::string service,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

    std::optional<std::string> read(const std::string& account, std::string& error) override;
    std::string write(const std::string& account, const std::string& secret) override;
    std::string remove(const std::string& account) override;

private:
    struct Outcome {
        bool found = false;
        std::string secret;
        std::string error;
    };
    enum class Kind { Read, Write, Remove };

    Outcome run(Kind kind, const std::string& account, const std::string& secret);

    std::string service_;
    std::chrono::milliseconds timeout_;
};

}  // namespace varnel
