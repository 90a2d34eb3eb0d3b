#include "ScrollRegistry.h"

#include <algorithm>
#include <cctype>

namespace fakecluster {

namespace {

constexpr std::string_view kScrollPrefix = "fakeScroll;";

}  // namespace

std::optional<std::chrono::milliseconds> parseTimeValue(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.')) {
        ++digits;
    }
    if (digits == 0 || digits > 15) {
        return std::nullopt;
    }
    double value = 0;
    try {
        value = std::stod(text.substr(0, digits));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string unit = text.substr(digits);
    double millis = 0;
    if (unit == "d") {
        millis = value * 86400000.0;
    } else if (unit == "h") {
        millis = value * 3600000.0;
    } else if (unit == "m") {
        millis = value * 60000.0;
    } else if (unit == "s") {
        millis = value * 1000.0;
    } else if (unit == "ms") {
        millis = value;
    } else if (unit == "micros") {
        millis = value / 1000.0;
    } else if (unit == "nanos") {
        millis = value / 1000000.0;
    } else {
        return std::nullopt;
    }
    // Far beyond any keep-alive limit, and still a value the clock arithmetic can hold.
    constexpr double kLongest = 1e15;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis, kLongest)));
}

std::optional<std::string> ScrollRegistry::open(std::shared_ptr<ScrollContext> context) {
    std::lock_guard lock(mutex_);
    purgeLocked();
    if (contexts_.size() >= kMaxOpen) {
        return std::nullopt;
    }
    const std::uint64_t number = nextNumber_++;
    const std::string nonce = randomBase64Id(12);
    context->number = number;
    context->expiry = std::chrono::steady_clock::now() + context->keepAlive;
    contexts_[number] = Entry{std::move(context), nonce};
    return base64Encode(std::string(kScrollPrefix) + std::to_string(number) + ";" + nonce, false);
}

std::optional<std::pair<std::uint64_t, std::string>> ScrollRegistry::decode(const std::string& scrollId) {
    const auto raw = base64Decode(scrollId);
    if (!raw || raw->rfind(kScrollPrefix, 0) != 0) {
        return std::nullopt;
    }
    const std::string rest = raw->substr(kScrollPrefix.size());
    const auto semicolon = rest.find(';');
    if (semicolon == std::string::npos || semicolon == 0 || semicolon > 19) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < semicolon; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) {
            return std::nullopt;
        }
    }
    return std::make_pair(std::stoull(rest.substr(0, semicolon)), rest.substr(semicolon + 1));
}

std::shared_ptr<ScrollContext> ScrollRegistry::find(const std::string& scrollId, Lookup& lookup,
                                                    std::uint64_t& number) {
    const auto decoded = decode(scrollId);
    if (!decoded) {
        lookup = Lookup::Malformed;
        return nullptr;
    }
    number = decoded->first;
    std::lock_guard lock(mutex_);
    purgeLocked();
    auto it = contexts_.find(decoded->first);
    if (it == contexts_.end() || it->second.nonce != decoded->second) {
        lookup = Lookup::Missing;
        return nullptr;
    }
    lookup = Lookup::Found;
    return it->second.context;
}

std::size_t ScrollRegistry::clear(const std::vector<std::string>& scrollIds, bool& malformed) {
    malformed = false;
    std::vector<std::pair<std::uint64_t, std::string>> decoded;
    for (const auto& id : scrollIds) {
        auto one = decode(id);
        if (!one) {
            malformed = true;
            return 0;
        }
        decoded.push_back(std::move(*one));
    }
    std::lock_guard lock(mutex_);
    purgeLocked();
    std::size_t freed = 0;
    for (const auto& [number, nonce] : decoded) {
        auto it = contexts_.find(number);
        if (it != contexts_.end() && it->second.nonce == nonce) {
            contexts_.erase(it);
            ++freed;
        }
    }
    return freed;
}

std::size_t ScrollRegistry::clearAll() {
    std::lock_guard lock(mutex_);
    purgeLocked();
    const std::size_t freed = contexts_.size();
    contexts_.clear();
    return freed;
}

void ScrollRegistry::expireAll() {
    std::lock_guard lock(mutex_);
    contexts_.clear();
}

std::size_t ScrollRegistry::openCount() {
    std::lock_guard lock(mutex_);
    purgeLocked();
    return contexts_.size();
}

void ScrollRegistry::purgeLocked() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(contexts_, [&](const auto& entry) {
        // A context that is serving a page is in use and stays; its expiry is only read under its lock.
        std::unique_lock contextLock(entry.second.context->mutex, std::try_to_lock);
        return contextLock.owns_lock() && entry.second.context->expiry < now;
    });
}

}  // namespace fakecluster
