#include "RequestLog.h"

#include <algorithm>
#include <cctype>

namespace fakecluster {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string LoggedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

bool LoggedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return sameName(entry.first, name); });
}

RequestLog::RequestLog(std::size_t capacity, std::size_t bodyLimit)
    : capacity_(capacity), bodyLimit_(bodyLimit) {}

void RequestLog::record(std::string method, std::string path, std::string query, HeaderList headers,
                        std::string_view body) {
    LoggedRequest entry;
    entry.method = std::move(method);
    entry.path = std::move(path);
    entry.query = std::move(query);
    entry.headers = std::move(headers);
    entry.bodySize = body.size();
    entry.bodyTruncated = body.size() > bodyLimit_;
    entry.body = std::string(body.substr(0, bodyLimit_));
    std::lock_guard lock(mutex_);
    ++count_;
    if (capacity_ == 0) {
        return;
    }
    if (entries_.size() >= capacity_) {
        entries_.pop_front();
    }
    entries_.push_back(std::move(entry));
}

std::vector<LoggedRequest> RequestLog::all() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::optional<LoggedRequest> RequestLog::last() const {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) {
        return std::nullopt;
    }
    return entries_.back();
}

std::size_t RequestLog::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    count_ = 0;
}

}  // namespace fakecluster
