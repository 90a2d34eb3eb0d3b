// Cold start: from the start of a process to its first painted window, for the program (the
// start-up of src/main.cpp with the libraries the program links, but passwords in memory:
// services, settings, the window with its views, icons and fonts) and, as the peer, a bare Qt
// window of the same size in an executable that links Qt Widgets alone (bench_cold_start_bare),
// in the same run, run after run alternately. Each start is a process of its own, under the platform the
// caller chose (QT_QPA_PLATFORM, e.g. offscreen, or xcb under Xvfb), with a home folder of the benchmark's
// own. Prints the medians and their ratio (target: program <= 2 x bare window).
//
//   bench_cold_start [runs=11]
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FirstPaint.h"
#include "app/Startup.h"
#include "backend/common/BuildInfo.h"
#include "backend/config/MemoryCredentialStore.h"
#include "frontend/shell/Locale.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/views/ViewCatalog.h"

extern char** environ;

namespace {

constexpr const char* kChildFlag = "--child";

int runProgram(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(varnel::build::kAppName));
    QApplication::setApplicationVersion(QString::fromUtf8(varnel::build::kVersion));
    QApplication::setStyle(QStringLiteral("Fusion"));
    varnel::frontend::installChineseLocale();
    varnel::StartupOptions options;
    // Nothing reaches the user's keyring or the network: no secret is read before the window
    // is up, and the release check is refused on loopback at once.
    options.credentials = std::make_shared<varnel::MemoryCredentialStore>();
    options.releaseSource = varnel::ReleaseSource{"http://127.0.0.1:9", "bench", "bench"};
    options.views = varnel::frontend::viewCatalog();
    varnel::Startup startup(std::move(options));
    FirstPaint probe(&startup.window());
    return startup.run();
}

// Starts `executable` (with `--child program` when it is this one) and returns the milliseconds
// until it reports its first paint, or a negative number when it failed.
double timeStart(const std::string& executable, bool program) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = {const_cast<char*>(executable.c_str())};
    if (program) {
        args.push_back(const_cast<char*>(kChildFlag));
    }
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, executable.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return -1;
    }
    std::string got;
    double elapsed = -1;
    pollfd wait{pipeEnds[0], POLLIN, 0};
    while (::poll(&wait, 1, 30000) > 0) {
        char buffer[64];
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        if (got.find(kFirstPaintLine) != std::string::npos) {
            elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], kChildFlag) == 0) {
        return runProgram(argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const std::string self = argv[0];
    // The peer beside this executable: a window and Qt Widgets, nothing else linked.
    const std::string bareWindow =
        std::filesystem::path(self).replace_filename("bench_cold_start_bare").string();

    // A home of the benchmark's own: the program writes its settings folder there.
    char home[] = "/tmp/varnel-cold-start.XXXXXX";
    if (::mkdtemp(home) == nullptr) {
        std::fprintf(stderr, "no temporary home folder\n");
        return 1;
    }
    ::setenv("HOME", home, 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::printf("platform: %s, %d runs each, alternating, after one warm-up start of each\n",
                std::getenv("QT_QPA_PLATFORM") != nullptr ? std::getenv("QT_QPA_PLATFORM") : "default", runs);

    timeStart(bareWindow, false);
    timeStart(self, true);
    std::vector<double> bare;
    std::vector<double> program;
    for (int run = 0; run < runs; ++run) {
        const double b = timeStart(bareWindow, false);
        const double p = timeStart(self, true);
        if (b < 0 || p < 0) {
            std::fprintf(stderr, "run %d: a start failed or never painted\n", run + 1);
            return 1;
        }
        bare.push_back(b);
        program.push_back(p);
        std::printf("run %2d: bare window %6.1f ms, program %6.1f ms\n", run + 1, b, p);
    }
    const double bareMedian = median(bare);
    const double programMedian = median(program);
    const double ratio = programMedian / bareMedian;
    std::printf("median: bare window %.1f ms, program %.1f ms, ratio %.2f (target <= 2.00: %s)\n", bareMedian,
                programMedian, ratio, ratio <= 2.0 ? "met" : "missed");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
