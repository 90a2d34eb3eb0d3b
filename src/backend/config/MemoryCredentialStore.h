#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

#include "backend/config/CredentialStore.h"

namespace varnel {

// A credential store in memory, for tests and for runs without a platform store.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> read(const std::string& account, std::string& error) override;
    std::string write(const std::string& account, const std::string& secret) override;
    std::string remove(const std::string& account) override;

    std::map<std::string, std::string> entries() const;
    // Makes every later operation fail with this text (empty: work again).
    void setFailure(std::string error);
    // Makes every later read fail with this text, as a locked store does (empty: work again).
    void setReadFailure(std::string error);
    // Holds every later read until resumed, as a stalled daemon does.
    void pauseReads();
    void resumeReads();
    // Reads asked for so far, held ones included.
    int readCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> entries_;
    std::string failure_;
    std::string readFailure_;
    bool paused_ = false;
    int reads_ = 0;
    std::condition_variable resumed_;
};

}  // namespace varnel
