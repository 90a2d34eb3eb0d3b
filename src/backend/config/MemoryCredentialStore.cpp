#include "backend/config/MemoryCredentialStore.h"

namespace varnel {

std::optional<std::string> MemoryCredentialStore::read(const std::string& account, std::string& error) {
    std::unique_lock lock(mutex_);
    ++reads_;
    resumed_.wait(lock, [this] { return !paused_; });
    error = failure_.empty() ? readFailure_ : failure_;
    if (!error.empty()) {
        return std::nullopt;
    }
    auto it = entries_.find(account);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string MemoryCredentialStore::write(const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) {
        entries_[account] = secret;
    }
    return failure_;
}

std::string MemoryCredentialStore::remove(const std::string& account) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) {
        entries_.erase(account);
    }
    return failure_;
}

std::map<std::string, std::string> MemoryCredentialStore::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void MemoryCredentialStore::setFailure(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

void MemoryCredentialStore::setReadFailure(std::string error) {
    std::lock_guard lock(mutex_);
    readFailure_ = std::move(error);
}

void MemoryCredentialStore::pauseReads() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void MemoryCredentialStore::resumeReads() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    resumed_.notify_all();
}

int MemoryCredentialStore::readCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace varnel
