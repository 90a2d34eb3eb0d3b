#include "TempHome.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varnel::test {

TempHome::TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    if (const char* home = std::getenv("HOME")) {
        hadHome_ = true;
        previousHome_ = home;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
        previousCwd_ = cwd;
    }
    ::setenv("HOME", path_.c_str(), 1);
    if (::chdir(path_.c_str()) != 0) {
        throw std::runtime_error("chdir failed");
    }
}

TempHome::~TempHome() {
    if (!previousCwd_.empty()) {
        (void)::chdir(previousCwd_.c_str());
    }
    if (hadHome_) {
        ::setenv("HOME", previousHome_.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempHome::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void TempHome::write(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

}  // namespace varnel::test
