#include "backend/common/Diagnostics.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace varnel::diag {
namespace {

std::mutex& streamMutex() {
    static std::mutex m;
    return m;
}

std::string localTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
    return buffer;
}

void writeLine(std::FILE* stream, std::string_view text) {
    std::string lineText(text);
    lineText.push_back('\n');
    std::lock_guard lock(streamMutex());
    std::fwrite(lineText.data(), 1, lineText.size(), stream);
    std::fflush(stream);
}

}  // namespace

void line(std::string_view text) {
    writeLine(stderr, localTimestamp() + " " + std::string(text));
}

void out(std::string_view text) {
    writeLine(stdout, text);
}

}  // namespace varnel::diag
