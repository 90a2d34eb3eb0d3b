#pragma once

#include <stop_token>
#include <utility>

namespace varnel {

// The stop token of the work running on this thread. Whoever runs the work (a bridge worker,
// the usage ping) installs it, so a blocking part deep below (an HTTP transfer, an export's
// page loop) can give up without every operation passing a token along. Outside any scope it
// is a token that never stops.
namespace stopscope {
inline thread_local std::stop_token current;
}

inline std::stop_token currentStopToken() {
    return stopscope::current;
}

inline bool stopRequested() {
    return stopscope::current.stop_requested();
}

// Installs a token for this thread for its lifetime, then puts the previous one back.
class StopScope {
public:
    explicit StopScope(std::stop_token token)
        : previous_(std::exchange(stopscope::current, std::move(token))) {}
    ~StopScope() { stopscope::current = std::move(previous_); }
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::stop_token previous_;
};

}  // namespace varnel
