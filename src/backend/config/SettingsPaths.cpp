#include "backend/config/SettingsPaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "backend/common/Diagnostics.h"

namespace varnel::settings {
namespace {

constexpr const char* kFolderName = ".varnel";

bool userHomeDir(std::string& home, std::string& error) {
#ifdef _WIN32
    const char* variable = "USERPROFILE";
#else
    const char* variable = "HOME";
#endif
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        error = std::string("$") + variable + " is not defined";
        return false;
    }
    home = value;
    return true;
}

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

}  // namespace

std::string resolve(const std::string& fileName) {
    std::string home;
    std::string error;
    if (!userHomeDir(home, error)) {
        diag::line("userHomeDir error: " + error);
        return fileName;
    }
    const std::string folder = join(home, kFolderName);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 && errno == ENOENT) {
        if (::mkdir(folder.c_str(), 0777) != 0) {
            diag::line("create configDir " + folder + " error: mkdir " + folder + ": " +
                       std::strerror(errno));
            return fileName;
        }
    }
    return join(folder, fileName);
}

}  // namespace varnel::settings
