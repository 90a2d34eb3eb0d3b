#pragma once

#include <string>

// Debian's tinyproxy on a free loopback port, for as long as the object lives.
namespace varnel::testing {

class TinyProxy {
public:
    TinyProxy();
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    static bool available();
    bool running() const { return pid_ > 0; }
    std::string url() const;  // "http://127.0.0.1:P"
    std::string log() const;  // tinyproxy's own log: one line per request it handled

private:
    std::string folder_;
    int port_ = 0;
    int pid_ = -1;
};

}  // namespace varnel::testing
