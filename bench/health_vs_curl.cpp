// 1000 sequential GetHealth calls through the bridge against the local cluster stand-in,
// side by side with one curl process sending the same 1000 requests over one connection.
// Prints both wall times and their ratio (target: ours <= 1.5 x curl).
//
//   bench_health_vs_curl [requests=1000] [rounds=3] [peer=fake|minimal]
// "fake" (the default when the stand-in's library is built) is the cluster stand-in in
// process; "minimal" a bare keep-alive server whose latency is next to nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeCluster.h"
#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Operations.h"
#include "backend/service/ESService.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Peer {
public:
    virtual ~Peer() = default;
    virtual std::string baseUrl() const = 0;
    virtual const char* name() const = 0;
};

class FakeClusterPeer : public Peer {
public:
    FakeClusterPeer() { cluster_.start(); }
    std::string baseUrl() const override { return cluster_.baseUrl(); }
    const char* name() const override { return "fake-cluster (in process)"; }

private:
    fakecluster::FakeCluster cluster_;
};

// A minimal keep-alive HTTP/1.1 server with one fixed health document and TCP_NODELAY: the
// fastest peer there can be, so the client's own cost shows.
class MinimalPeer : public Peer {
public:
    MinimalPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("minimal peer");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~MinimalPeer() override {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (auto& connection : connections_) {
            connection.join();
        }
    }
    std::string baseUrl() const override { return "http://127.0.0.1:" + std::to_string(port_); }
    const char* name() const override { return "minimal keep-alive HTTP server"; }

private:
    void acceptLoop() {
        while (!stopping_) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            int yes = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            connections_.emplace_back([client] { serve(client); });
        }
    }
    static void serve(int client) {
        static const std::string body =
            R"({"cluster_name":"bench","status":"green","timed_out":false,"number_of_nodes":1,)"
            R"("number_of_data_nodes":1,"active_primary_shards":1,"active_shards":1,"relocating_shards":0,)"
            R"("initializing_shards":0,"unassigned_shards":0,"delayed_unassigned_shards":0,)"
            R"("number_of_pending_tasks":0,"number_of_in_flight_fetch":0,"task_max_waiting_in_queue_millis":0,)"
            R"("active_shards_percent_as_number":100.0})";
        static const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        std::string pending;
        char buffer[4096];
        while (true) {
            ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                pending.erase(0, end + 4);
                if (::send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
                    ::close(client);
                    return;
                }
            }
        }
        ::close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

// Ours: every call as the window makes it, on a worker thread of its own with the reply
// delivered back on this thread.
double runBridge(varnel::bridge::AsyncRunner& runner, QObject& context, int requests, int& failures) {
    auto start = Clock::now();
    for (int i = 0; i < requests; ++i) {
        QEventLoop loop;
        runner.call("service", "ESService", "GetHealth", nlohmann::json::array(), &context,
                    [&](const varnel::bridge::Reply& reply) {
                        if (!reply.ok() || !reply.result["err"].get<std::string>().empty()) {
                            ++failures;
                        }
                        loop.quit();
                    });
        loop.exec();
    }
    return millisecondsSince(start);
}

// The peer: one curl process, the same requests and headers, one connection reused.
double runCurl(const std::string& url, int requests, const std::string& configPath) {
    {
        std::ofstream config(configPath);
        config
            << "silent\nheader = \"Content-Type: application/json\"\nheader = \"Accept: application/json\"\n";
        for (int i = 0; i < requests; ++i) {
            config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
        }
    }
    std::string program = "curl";
    std::string parallelMax = "--parallel-max";
    std::string one = "1";
    std::string configFlag = "-K";
    std::string path = configPath;
    char* argv[] = {program.data(), parallelMax.data(), one.data(), configFlag.data(), path.data(), nullptr};
    auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double elapsed = millisecondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int requests = argc > 1 ? std::atoi(argv[1]) : 1000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
        unsetenv(name);
    }

    std::string peerName = argc > 3 ? argv[3] : "fake";
    std::unique_ptr<Peer> peerHolder;
    if (peerName == "fake") {
        peerHolder = std::make_unique<FakeClusterPeer>();
    }
    if (!peerHolder) {
        peerHolder = std::make_unique<MinimalPeer>();
    }
    Peer& peer = *peerHolder;
    const std::string url = peer.baseUrl() + "/_cluster/health";
    auto service = varnel::NewESService();
    varnel::bridge::Services services;
    services.esService = service;
    auto registry = varnel::bridge::makeRegistry(services);
    varnel::bridge::AsyncRunner runner(registry);
    QObject context;
    registry->call("service", "ESService", "SetConnect",
                   nlohmann::json::array({"bench", peer.baseUrl(), "", "", "", false, false}));

    char configTemplate[] = "/tmp/varnel-bench-curl-XXXXXX";
    int fd = mkstemp(configTemplate);
    if (fd >= 0) {
        close(fd);
    }
    const std::string configPath = configTemplate;

    std::printf("peer: %s at %s\n%d sequential GetHealth requests, %d rounds, best of each side\n",
                peer.name(), peer.baseUrl().c_str(), requests, rounds);
    int failures = 0;
    runBridge(runner, context, 50, failures);  // warm-up: connection, TLS-less path, allocator
    double bestOurs = 1e300;
    double bestCurl = 1e300;
    for (int round = 1; round <= rounds; ++round) {
        double ours = runBridge(runner, context, requests, failures);
        double curl = runCurl(url, requests, configPath);
        if (curl < 0) {
            std::fprintf(stderr, "curl failed to run\n");
            unlink(configPath.c_str());
            return 1;
        }
        bestOurs = std::min(bestOurs, ours);
        bestCurl = std::min(bestCurl, curl);
        std::printf("round %d: bridge %.1f ms (%.1f us/request), curl %.1f ms (%.1f us/request)\n", round,
                    ours, ours * 1000 / requests, curl, curl * 1000 / requests);
    }
    unlink(configPath.c_str());
    double ratio = bestOurs / bestCurl;
    std::printf("best: bridge %.1f ms, curl %.1f ms, ratio %.2f (target <= 1.50: %s)%s\n", bestOurs, bestCurl,
                ratio, ratio <= 1.5 ? "met" : "NOT met", failures ? ", with failed calls" : "");
    return failures ? 1 : 0;
}
