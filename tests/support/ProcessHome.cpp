// Linked into every test executable: before main runs, the process gets a temporary HOME,
// XDG folders and working directory of its own, so a test started by hand, outside its
// CTest entry's launcher, still never writes to the user's ~/.varnel, ~/.config or the
// folder it was started from (error.log goes to the working directory). Removed at exit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void giveUp(const std::string& what) {
    std::fprintf(stderr, "test process home: %s\n", what.c_str());
    std::_Exit(2);
}

// A test may leave a folder without write or search permission behind.
void removeTree(const fs::path& path) {
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
        ::chmod(path.c_str(), S_IRWXU);
        for (const auto& entry : fs::directory_iterator(path, ignored)) {
            removeTree(entry.path());
        }
    }
    fs::remove(path, ignored);
}

class ProcessHome {
public:
    ProcessHome() {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "varnel-process-XXXXXX").string();
        if (error || ::mkdtemp(pattern.data()) == nullptr) {
            giveUp("cannot make a temporary folder in " + fs::path(pattern).parent_path().string());
        }
        root_ = pattern;
        owner_ = ::getpid();
        const fs::path home = root_ / "home";
        const fs::path runtime = root_ / "runtime";
        for (const fs::path& folder :
             {home / ".config", home / ".local/share", home / ".local/state", home / ".cache", runtime}) {
            if (!fs::create_directories(folder, error)) {
                giveUp("cannot make " + folder.string() + ": " + error.message());
            }
        }
        ::chmod(runtime.c_str(), S_IRWXU);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (::chdir(home.c_str()) != 0) {
            giveUp("cannot enter " + home.string());
        }
    }
    ~ProcessHome() {
        // A forked child that exits without exec must not take its parent's folder away.
        if (::getpid() != owner_) {
            return;
        }
        (void)::chdir("/");
        removeTree(root_);
    }
    ProcessHome(const ProcessHome&) = delete;
    ProcessHome& operator=(const ProcessHome&) = delete;

private:
    fs::path root_;
    pid_t owner_ = 0;
};

const ProcessHome processHome;

}  // namespace
