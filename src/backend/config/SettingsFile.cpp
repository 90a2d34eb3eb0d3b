#include "backend/config/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "backend/common/Diagnostics.h"
#include "backend/config/YamlCodec.h"

namespace varnel::settingsfile {
namespace {

std::string unreadable(const std::string& path, const std::string& reason) {
    return "无法读取 " + path + "：" + reason;
}

std::string stampNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

std::string setAside(const std::string& path, const std::string& readError) {
    const std::string base = path + ".unreadable-" + stampNow();
    std::string target = base;
    struct stat taken {};
    // Two saves within one second must not put the second copy over the first.
    for (int n = 2; ::lstat(target.c_str(), &taken) == 0; ++n) {
        target = base + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
        const std::string error =
            readError + "；无法移到 " + target + "：" + std::strerror(errno) + "，未保存";
        diag::line(error);
        return error;
    }
    diag::line(readError + "；已移到 " + target);
    return {};
}

}  // namespace

std::optional<std::string> readBounded(const std::string& path, std::size_t maxBytes, std::string& error) {
    error.clear();
    // Non-blocking, so that a FIFO in its place cannot stall the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            error = unreadable(path, std::strerror(errno));
        }
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = unreadable(path, std::strerror(errno));
        ::close(fd);
        return std::nullopt;
    }
    // A folder holds no settings to lose and is never moved; a save reports it.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = unreadable(path, "不是普通文件");
        ::close(fd);
        return std::nullopt;
    }
    const std::string tooLarge = "文件超过 " + std::to_string(maxBytes >> 20) + " MB";
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        error = unreadable(path, tooLarge);
        ::close(fd);
        return std::nullopt;
    }
    std::string contents;
    contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = unreadable(path, std::strerror(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        // The file may grow while it is read.
        if (contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            error = unreadable(path, tooLarge);
            ::close(fd);
            return std::nullopt;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

Config loadConfig(const std::string& path, std::string& error) {
    auto text = readBounded(path, kConfigMaxBytes, error);
    if (!text) {
        return defaultConfig();
    }
    std::string reason;
    Config config = yamlcodec::readConfig(*text, defaultConfig(), reason);
    if (!reason.empty()) {
        error = unreadable(path, reason);
    }
    return config;
}

std::vector<History> loadHistory(const std::string& path, std::string& error) {
    auto text = readBounded(path, kHistoryMaxBytes, error);
    if (!text) {
        return {};
    }
    std::string reason;
    auto entries = yamlcodec::readHistory(*text, reason);
    if (!reason.empty()) {
        error = unreadable(path, reason);
    }
    return entries;
}

std::string setAsideUnreadableConfig(const std::string& path, Config& stored) {
    std::string error;
    stored = loadConfig(path, error);
    if (error.empty()) {
        return {};
    }
    stored = defaultConfig();
    return setAside(path, error);
}

std::string setAsideUnreadableHistory(const std::string& path) {
    std::string error;
    loadHistory(path, error);
    return error.empty() ? std::string() : setAside(path, error);
}

}  // namespace varnel::settingsfile
