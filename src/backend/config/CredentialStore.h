#pragma once

#include <optional>
#include <string>

namespace varnel {

// Where the secrets of saved connections live: one secret per account, the connection's id
// in decimal for its password and "<id>/apikey", "<id>/token", "<id>/clientkey" for the others.
// Implementations must be callable from any worker thread. Errors are texts; an empty text means success.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret, or nothing with an empty `error` when there is no entry. A store that could
    // not be read (locked, stalled, absent) sets `error`: the entry may well exist.
    virtual std::optional<std::string> read(const std::string& account, std::string& error) = 0;
    virtual std::string write(const std::string& account, const std::string& secret) = 0;
    // Removing an entry that does not exist succeeds.
    virtual std::string remove(const std::string& account) = 0;
};

}  // namespace varnel
