#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "TempHome.h"
#include "backend/config/AtomicFile.h"

namespace varnel {
namespace {

using test::TempHome;

// Under a file-size limit smaller than the contents, the write fails with an error instead
// of the process ending, and no temporary file stays. In a child, so the limit and the
// signal's disposition stay there.
TEST(AtomicFile, FileSizeLimitFailsTheWriteWithoutKillingTheProcess) {
    TempHome home;
    const std::string target = home.file("config.yaml");
    TempHome::write(target, "theme: light\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit tiny{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &tiny) != 0) {
            ::_exit(10);
        }
        const std::string error = files::replaceWhole(target, std::string(100000, 'x'));
        if (error.find(target) == std::string::npos) {
            ::_exit(11);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(TempHome::read(target), "theme: light\n");
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        EXPECT_EQ(entry.path().filename().string(), "config.yaml");
    }
}

}  // namespace
}  // namespace varnel
