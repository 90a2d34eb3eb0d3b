#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "../FakeCluster.h"

namespace fakecluster {

// The latest requests, bounded in number and in body bytes, so a long benchmark does not grow it.
class RequestLog {
public:
    RequestLog(std::size_t capacity, std::size_t bodyLimit);

    void record(std::string method, std::string path, std::string query, HeaderList headers,
                std::string_view body);
    std::vector<LoggedRequest> all() const;
    std::optional<LoggedRequest> last() const;
    std::size_t count() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<LoggedRequest> entries_;
    std::size_t capacity_;
    std::size_t bodyLimit_;
    std::size_t count_ = 0;
};

}  // namespace fakecluster
