// Peak memory of a large successful JSON reply to the console's request, in varnel-call and
// in the window's REST console (offscreen, the real bridge and back end), each in a process
// of its own, against curl reading the same reply from the same loopback server.
// Budgets: varnel-call <= 4 x body + 100 MB, the console <= 6 x body + 150 MB.
//
//   bench_big_reply [MB ...]     (default 10 50 100)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Operations.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "backend/service/ESService.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/ViewContext.h"
#include "frontend/views/rest/RestView.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/code/CodeEditor.h"
#include "frontend/widgets/code/JsonEditor.h"

using namespace varnel;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// A search reply of log documents as a cluster sends it, compact, of about `target` bytes.
std::string searchReply(std::size_t target) {
    std::mt19937 engine(20240501);
    auto random = [&engine] { return static_cast<unsigned>(engine()); };
    const char* levels[] = {"INFO", "WARN", "ERROR", "DEBUG"};
    const char* services[] = {"checkout", "payments", "search", "inventory", "gateway"};
    const char* words[] = {"request",  "completed", "for",      "user", "order",      "timeout",
                           "retrying", "upstream",  "cache",    "miss", "connection", "reset",
                           "by",       "peer",      "accepted", "在线"};
    std::string out =
        R"({"took":42,"timed_out":false,"_shards":{"total":5,"successful":5,"skipped":0,"failed":0},)"
        R"("hits":{"total":{"value":10000,"relation":"gte"},"max_score":1.0,"hits":[)";
    out.reserve(target + 4096);
    char hit[1024];
    for (std::size_t n = 0; out.size() < target; ++n) {
        std::string message;
        const unsigned count = 8 + random() % 12;
        for (unsigned w = 0; w < count; ++w) {
            message += w == 0 ? "" : " ";
            message += words[random() % 16];
        }
        const unsigned long long id = (static_cast<unsigned long long>(random()) << 20) ^ random();
        std::snprintf(hit, sizeof hit,
                      R"(%s{"_index":"logs-2024.05.%02u","_id":"%016llx","_score":1.0,"_source":{)"
                      R"("@timestamp":"2024-05-%02uT%02u:%02u:%02u.%03uZ","level":"%s","service":"%s",)"
                      R"("host":{"name":"web-%02u","ip":"10.0.%u.%u"},"http":{"method":"GET","status":%u,)"
                      R"("bytes":%u,"url":"/api/v1/orders/%u?expand=items"},"message":"%s",)"
                      R"("tags":["prod","eu-west-1"],"duration_ms":%u.%u}})",
                      n == 0 ? "" : ",", 1 + random() % 28, id, 1 + random() % 28, random() % 24,
                      random() % 60, random() % 60, random() % 1000, levels[random() % 4],
                      services[random() % 5], random() % 40, random() % 255, random() % 255,
                      random() % 10 ? 200u : 503u, random() % 100000, random() % 1000000, message.c_str(),
                      random() % 900, random() % 10);
        out += hit;
    }
    out += "]}}";
    return out;
}

// Answers every request on a loopback port with the same JSON reply, until killed. Runs in a
// process of its own, so the measured processes never inherit its memory.
[[noreturn]] void serve(int listener, std::size_t bytes) {
    const std::string body = searchReply(bytes);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        std::thread([client, &head, &body] {
            std::string request;
            char buffer[8192];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    ::close(client);
                    return;
                }
                request.append(buffer, static_cast<std::size_t>(got));
            }
            for (const std::string* part : {&head, &body}) {
                std::size_t sent = 0;
                while (sent < part->size()) {
                    const ssize_t put =
                        ::send(client, part->data() + sent, part->size() - sent, MSG_NOSIGNAL);
                    if (put <= 0) {
                        ::close(client);
                        return;
                    }
                    sent += static_cast<std::size_t>(put);
                }
            }
            ::shutdown(client, SHUT_WR);
            while (::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(client);
        }).detach();  // the process is killed when the size is done
    }
}

struct Server {
    pid_t pid = -1;
    int port = 0;
};

Server startServer(std::size_t bytes) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length)) {
        std::perror("bench_big_reply: listen");
        std::exit(1);
    }
    Server server;
    server.port = ntohs(address.sin_port);
    server.pid = ::fork();
    if (server.pid == 0) {
        serve(listener, bytes);
    }
    ::close(listener);
    return server;
}

struct Run {
    double peakMiB = 0;
    std::string out;
    bool ok = false;
};

// Runs a program with `input` on its standard input; its peak resident set from wait4.
Run measure(const std::vector<std::string>& argv, const std::string& input) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t put = ::write(in[1], input.data() + done, input.size() - done);
            if (put <= 0) {
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        ::close(in[1]);
    });
    Run run;
    char buffer[65536];
    std::size_t total = 0;
    std::string head;
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        total += static_cast<std::size_t>(got);
        if (head.size() < 4096) {
            head.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(out[0]);
    writer.join();
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The last line of the output, shortened: what the program answered.
    std::string last = head.substr(0, head.find_last_not_of('\n') + 1);
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    run.out = std::to_string(total) + " bytes out, last line starts " + last.substr(0, 48);
    return run;
}

// The window path in this process: the console sends the request, shows the reply and paints.
int windowMode(int argc, char** argv, const std::string& url) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    bridge::Services services;
    services.appConfig = std::make_shared<AppConfig>(std::make_shared<MemoryCredentialStore>());
    services.esService = NewESService();
    auto registry = bridge::makeRegistry(services);
    bridge::AsyncRunner runner(registry);
    frontend::EventBus bus;
    registry->call("service", "ESService", "SetConnect",
                   nlohmann::json::array({"bench", url, "", "", "", false, false}));

    QWidget window;
    window.resize(1600, 870);
    auto* layout = new QVBoxLayout(&window);
    auto* view = new frontend::RestView(frontend::ViewContext{&runner, &bus, nullptr}, &window);
    layout->addWidget(view);
    window.show();
    QApplication::processEvents();

    window.findChild<QComboBox*>(QStringLiteral("methodSelect"))->setCurrentText(QStringLiteral("GET"));
    window.findChild<frontend::CodeEditor*>(QStringLiteral("pathEditor"))
        ->setText(QStringLiteral("/logs/_search"));
    auto* viewer = window.findChild<frontend::JsonEditor*>(QStringLiteral("responseViewer"));
    QElapsedTimer timer;
    timer.start();
    window.findChild<frontend::BusyButton*>(QStringLiteral("sendButton"))->click();
    while (view->isSending()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const qint64 shownMs = timer.elapsed();
    QApplication::processEvents();
    viewer->repaint();
    (void)window.grab();
    // The viewer checks its text shortly after a change: that belongs to showing it too.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    (void)window.grab();
    const std::string_view shown = viewer->utf8View();
    std::printf("shown %zu bytes in %lld ms\n", shown.size(), static_cast<long long>(shownMs));
    std::fflush(stdout);
    runner.stop();
    std::_Exit(0);  // tearing down the widgets adds nothing to the peak
}

void report(const char* what, const Run& run, double bodyMiB, double factor, double allowanceMiB,
            double peerMiB) {
    const double budget = factor * bodyMiB + allowanceMiB;
    std::printf("  %-12s %8.1f MiB  budget %7.1f MiB (%.0fx + %.0f)  %-4s  %5.2fx body  %5.2fx curl%s\n",
                what, run.peakMiB, budget, factor, allowanceMiB, run.peakMiB <= budget ? "ok" : "OVER",
                run.peakMiB / bodyMiB, run.peakMiB / peerMiB, run.ok ? "" : "  (failed)");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--window") == 0) {
        return windowMode(argc, argv, argv[2]);
    }
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(static_cast<std::size_t>(std::atof(argv[i]) * kMiB));
    }
    if (sizes.empty()) {
        sizes = {10 * 1024 * 1024, 50 * 1024 * 1024, 100 * 1024 * 1024};
    }
    // The measured programs get a settings folder of their own.
    char home[] = "/tmp/bench-big-reply.XXXXXX";
    if (::mkdtemp(home) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("HOME", home, 1);
    ::setenv("XDG_DATA_HOME", home, 1);
    ::setenv("XDG_CONFIG_HOME", home, 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    for (const std::size_t bytes : sizes) {
        const Server server = startServer(bytes);
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port);
        const double bodyMiB = static_cast<double>(bytes) / kMiB;
        std::printf("%.0f MiB reply\n", bodyMiB);
        std::fflush(stdout);

        const Run curl = measure({"/usr/bin/curl", "-s", "-o", "/dev/null", url + "/logs/_search"}, "");
        std::printf("  %-12s %8.1f MiB%s\n", "curl (peer)", curl.peakMiB, curl.ok ? "" : "  (failed)");

        const std::string lines = nlohmann::json{{"group", "service"},
                                                 {"service", "ESService"},
                                                 {"op", "SetConnect"},
                                                 {"args", {"bench", url, "", "", "", false, false}}}
                                      .dump() +
                                  "\n" +
                                  nlohmann::json{{"group", "service"},
                                                 {"service", "ESService"},
                                                 {"op", "Search"},
                                                 {"args", {"GET", "/logs/_search", ""}}}
                                      .dump() +
                                  "\n";
        const Run call = measure({VARNEL_CALL_PATH, "--credential-service", "Varnel-bench"}, lines);
        report("varnel-call", call, bodyMiB, 4, 100, curl.peakMiB);
        const Run console = measure({self, "--window", url}, "");
        report("console", console, bodyMiB, 6, 150, curl.peakMiB);
        std::printf("    varnel-call: %s\n    console: %s\n", call.out.c_str(), console.out.c_str());
        std::fflush(stdout);
        ::kill(server.pid, SIGKILL);
        ::waitpid(server.pid, nullptr, 0);
    }
    std::filesystem::remove_all(home);
    return 0;
}
