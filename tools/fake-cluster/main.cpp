#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "FakeCluster.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "fake-cluster: %s\n"
                 "usage: fake-cluster --port P [--tls CERT KEY] [--user U --password W] [--seed demo]\n",
                 why);
    return 2;
}

bool parsePort(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535) {
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fakecluster::ServerOptions options;
    bool portGiven = false;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto needs = [&](int count) { return i + count < argc; };
        if (arg == "--port" && needs(1)) {
            if (!parsePort(argv[++i], options.port)) {
                return usage("the port must be a number from 0 to 65535");
            }
            portGiven = true;
        } else if (arg == "--tls" && needs(2)) {
            options.certFile = argv[++i];
            options.keyFile = argv[++i];
        } else if (arg == "--user" && needs(1)) {
            options.user = argv[++i];
        } else if (arg == "--password" && needs(1)) {
            options.password = argv[++i];
        } else if (arg == "--seed" && needs(1)) {
            if (std::strcmp(argv[++i], "demo") != 0) {
                return usage("the only seed is \"demo\"");
            }
            demo = true;
        } else {
            return usage(("unexpected argument " + arg).c_str());
        }
    }
    if (!portGiven) {
        return usage("--port is required (0 picks a free one)");
    }
    if (options.user.empty() != options.password.empty()) {
        return usage("--user and --password go together");
    }

    // Block the stop signals before any server thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    fakecluster::FakeCluster cluster(options);
    try {
        if (demo) {
            cluster.seedDemo();
        }
        cluster.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-cluster: %s\n", e.what());
        return 1;
    }
    std::cout << "fake-cluster listening on " << cluster.baseUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    cluster.stop();
    return 0;
}
