#include "backend/config/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace varnel::files {
namespace {

std::string osError(const char* operation, const std::string& path, int code) {
    return std::string(operation) + " " + path + ": " + std::strerror(code);
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writing through a symbolic link replaces the file it points to, not the link.
std::string followLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            return resolved;
        }
    }
    return path;
}

// Past a file-size limit the kernel would end the process with SIGXFSZ, leaving the
// temporary file behind; ignored, the write fails with EFBIG and is reported like any other.
// Checked on every write, since someone may have put the default back; a handler of
// someone else's stays.
void ignoreFileSizeSignal() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

int openTemporary(const std::string& target, std::string& tempPath) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string prefix = folderOf(target) + "/." + baseOf(target) + ".tmp-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = prefix + std::to_string(random() % 1000000000ULL);
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

std::string replaceWhole(const std::string& requestedPath, std::string_view contents) {
    ignoreFileSizeSignal();
    const std::string path = followLink(requestedPath);

    struct stat existing {};
    bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            return osError("open", path, EISDIR);
        }
        // Checked by the mode bits too, so a read-only file is refused even for root.
        if ((existing.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0) {
            return osError("open", path, EACCES);
        }
    }
    // The same for a read-only folder, where root could still make the temporary file.
    if (struct stat folder{};
        ::stat(folderOf(path).c_str(), &folder) == 0 && (folder.st_mode & S_IWUSR) == 0) {
        return osError("open", path, EACCES);
    }

    std::string tempPath;
    int fd = openTemporary(path, tempPath);
    if (fd < 0) {
        return osError("open", path, errno);
    }
    auto fail = [&](const char* operation, int code) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return osError(operation, path, code);
    };
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        return fail("chmod", errno);
    }
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("write", errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        return fail("sync", errno);
    }
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(tempPath.c_str());
        return osError("close", path, code);
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(tempPath.c_str());
        return osError("rename", path, code);
    }
    int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);  // best effort: makes the rename itself durable
        ::close(folder);
    }
    return {};
}

}  // namespace varnel::files
