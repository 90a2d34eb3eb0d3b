#include "backend/service/ExportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace varnel {
namespace {

std::string systemError(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

ExportFile::ExportFile() = default;

ExportFile::~ExportFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string ExportFile::create(const std::string& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        return path + ": " + systemError(errno);
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(kBlockBytes);
    return {};
}

void ExportFile::write(std::string_view bytes) {
    while (!bytes.empty() && failure_.empty()) {
        if (used_ == 0 && bytes.size() >= kBlockBytes) {
            writeFully(bytes);
            return;
        }
        const std::size_t taken = std::min(bytes.size(), kBlockBytes - used_);
        std::memcpy(buffer_.get() + used_, bytes.data(), taken);
        used_ += taken;
        bytes.remove_prefix(taken);
        if (used_ == kBlockBytes) {
            flush();
        }
    }
}

std::string ExportFile::close() {
    if (fd_ < 0) {
        return failure_;
    }
    flush();
    // The descriptor is gone even when close fails, so it is never closed twice.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && failure_.empty()) {
        failure_ = "关闭文件失败: " + path_ + ": " + systemError(errno);
    }
    return failure_;
}

void ExportFile::flush() {
    if (used_ > 0 && failure_.empty()) {
        writeFully({buffer_.get(), used_});
    }
    used_ = 0;
}

void ExportFile::writeFully(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            failure_ = "写入文件失败: " + path_ + ": " + systemError(written < 0 ? errno : EIO);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace varnel
