// The server side of the stand-in: credentials, TLS, faults, the request log, routing errors, hostile
// input, concurrent use and the executable.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "FakeCluster.h"
#include "StandInClient.h"

using fakecluster::FakeCluster;
using fakecluster::FaultRule;
using fakecluster::ServerOptions;
using nlohmann::json;

namespace {

// A self-signed certificate for 127.0.0.1, made with the openssl command.
struct TestCertificate {
    TestCertificate() {
        char pattern[] = "/tmp/fake-cluster-tls-XXXXXX";
        folder = mkdtemp(pattern);
        cert = folder + "/cert.pem";
        key = folder + "/key.pem";
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        made = std::system(command.c_str()) == 0;
    }
    ~TestCertificate() { std::filesystem::remove_all(folder); }

    std::string folder;
    std::string cert;
    std::string key;
    bool made = false;
};

// Sends raw bytes and returns whatever comes back before the server closes or a second passes.
std::string rawExchange(int port, const std::string& bytes, bool halfClose) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return {};
    }
    (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (halfClose) {
        shutdown(fd, SHUT_WR);
    }
    std::string reply;
    char buffer[4096];
    pollfd waiting{fd, POLLIN, 0};
    while (poll(&waiting, 1, 1000) > 0) {
        const auto n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply;
}

TEST(ServerBehaviour, CredentialsAreRequiredWhenConfigured) {
    FakeCluster cluster(ServerOptions{.user = "elastic", .password = "s3cret"});
    cluster.start();
    struct Case {
        std::string user;
        std::string password;
        int status;
        std::string reasonStart;
    };
    const std::vector<Case> cases = {
        {"", "", 401, "missing authentication credentials for REST request [/_cluster/health?pretty]"},
        {"elastic", "wrong", 401,
         "unable to authenticate user [elastic] for REST request [/_cluster/health?pretty]"},
        {"other", "s3cret", 401, "unable to authenticate user [other]"},
        {"elastic", "s3cret", 200, ""},
    };
    for (const auto& c : cases) {
        StandInClient client(cluster.baseUrl(), "", c.user, c.password);
        const auto answer = client.get("/_cluster/health?pretty");
        ASSERT_EQ(answer.status, c.status) << c.user << ":" << c.password;
        if (c.status == 401) {
            EXPECT_EQ(answer.header("WWW-Authenticate"), "Basic realm=\"security\" charset=\"UTF-8\"");
            const auto doc = answer.json();
            EXPECT_EQ(doc["error"]["type"], "security_exception");
            EXPECT_EQ(doc["error"]["root_cause"][0]["type"], "security_exception");
            EXPECT_EQ(doc["error"]["reason"].get<std::string>().rfind(c.reasonStart, 0), 0u) << doc.dump();
            EXPECT_EQ(doc["status"], 401);
        }
    }
    const auto log = cluster.requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_FALSE(log[0].hasHeader("Authorization"));
    EXPECT_EQ(log[3].header("authorization"), "Basic ZWxhc3RpYzpzM2NyZXQ=");
}

TEST(ServerBehaviour, ServesHttpsWithTheGivenCertificate) {
    TestCertificate certificate;
    ASSERT_TRUE(certificate.made) << "the openssl command failed";
    FakeCluster cluster(ServerOptions{.certFile = certificate.cert, .keyFile = certificate.key});
    cluster.start();
    ASSERT_EQ(cluster.baseUrl().rfind("https://127.0.0.1:", 0), 0u);

    StandInClient trusting(cluster, certificate.cert);
    const auto answer = trusting.get("/_cluster/health");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json()["status"], "green");

    // Without the certificate as a trusted root the handshake is refused.
    StandInClient systemRoots(cluster.baseUrl(), "/dev/null");
    EXPECT_EQ(systemRoots.get("/").status, 0);
    StandInClient plain("http://127.0.0.1:" + std::to_string(cluster.port()), "");
    EXPECT_NE(plain.get("/").status, 200);

    FakeCluster broken(
        ServerOptions{.certFile = certificate.folder + "/missing.pem", .keyFile = certificate.key});
    EXPECT_THROW(broken.start(), std::runtime_error);
}

TEST(ServerBehaviour, FaultRulesReplaceOrDelayReplies) {
    FakeCluster cluster;
    cluster.start();
    StandInClient client(cluster);

    cluster.addFault(
        FaultRule{.method = "GET", .path = "/_cluster/health", .status = 503, .body = "", .times = 1});
    auto answer = client.get("/_cluster/health");
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(client.get("/_cluster/health").status, 200) << "a rule for one request runs out";

    const int plainText = cluster.addFault(FaultRule{.path = "/_cat/",
                                                     .prefix = true,
                                                     .status = 200,
                                                     .body = "not json",
                                                     .contentType = "text/plain",
                                                     .headers = {{"X-Fault", "yes"}}});
    for (const char* path : {"/_cat/nodes?format=json", "/_cat/indices"}) {
        answer = client.get(path);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "not json");
        EXPECT_EQ(answer.contentType, "text/plain");
        EXPECT_EQ(answer.header("X-Fault"), "yes");
    }
    EXPECT_EQ(client.post("/_cat/nodes").body, "not json") << "no method in the rule matches every method";
    cluster.removeFault(plainText);
    EXPECT_EQ(client.get("/_cat/nodes?format=json").status, 200);

    cluster.addFault(FaultRule{.path = "/", .body = "[1,2]"});
    answer = client.get("/");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json(), json::array({1, 2}));

    cluster.clearFaults();
    cluster.addFault(FaultRule{.path = "/_cluster/health", .delay = std::chrono::milliseconds(300)});
    const auto start = std::chrono::steady_clock::now();
    answer = client.get("/_cluster/health");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(answer.status, 200) << "a delay alone lets the normal reply through";

    // Stopping the server cuts a long delay short.
    cluster.clearFaults();
    cluster.addFault(FaultRule{.path = "/slow", .delay = std::chrono::seconds(60)});
    std::thread waiting([&] { client.get("/slow"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stopStart = std::chrono::steady_clock::now();
    cluster.stop();
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(30));
}

TEST(ServerBehaviour, RequestLogKeepsWhatWasSent) {
    FakeCluster cluster(ServerOptions{.requestLogCapacity = 3, .requestLogBodyLimit = 8});
    cluster.start();
    StandInClient client(cluster);
    client.post("/_tasks/a%2Fb%20c/_cancel");
    client.get("/_cat/nodes?format=json&pretty&h=ip");
    client.send("POST", "/idx/_doc", R"({"title":"long body"})",
                {{"Content-Type", "application/json"}, {"X-Trace", "t-1"}});

    auto log = cluster.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/_tasks/a%2Fb%20c/_cancel") << "the path as sent, not decoded";
    EXPECT_EQ(log[1].path, "/_cat/nodes");
    EXPECT_EQ(log[1].query, "format=json&pretty&h=ip");
    EXPECT_TRUE(log[1].body.empty());
    EXPECT_EQ(log[2].header("x-trace"), "t-1");
    EXPECT_EQ(log[2].header("Content-Type"), "application/json");
    EXPECT_EQ(log[2].body, R"({"title")");
    EXPECT_EQ(log[2].bodySize, 21u);
    EXPECT_TRUE(log[2].bodyTruncated);
    EXPECT_FALSE(log[2].hasHeader("REMOTE_ADDR"));

    client.get("/");
    log = cluster.requests();
    ASSERT_EQ(log.size(), 3u) << "only the latest requests stay";
    EXPECT_EQ(log.front().path, "/_cat/nodes");
    EXPECT_EQ(cluster.lastRequest()->path, "/");
    EXPECT_EQ(cluster.requestCount(), 4u);
    cluster.clearRequests();
    EXPECT_TRUE(cluster.requests().empty());
    EXPECT_EQ(cluster.requestCount(), 0u);
}

TEST(ServerBehaviour, RoutingErrorsAndHead) {
    FakeCluster cluster;
    cluster.start();
    StandInClient client(cluster);
    auto answer = client.send("DELETE", "/_cluster/health");
    EXPECT_EQ(answer.status, 405);
    EXPECT_EQ(answer.header("Allow"), "GET");
    EXPECT_EQ(answer.json(),
              json::parse(R"({"error":"Incorrect HTTP method for uri [/_cluster/health] and method )"
                          R"([DELETE], allowed: [GET]","status":405})"));
    answer = client.get("/a/b/c/d?x=1");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.json()["error"], "no handler found for uri [/a/b/c/d?x=1] and method [GET]");
    answer = client.send("PATCH", "/idx");
    EXPECT_EQ(answer.status, 405);
    EXPECT_EQ(answer.header("Allow"), "DELETE, GET, PUT");
    answer = client.send("OPTIONS", "/_cluster/health");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Allow"), "GET");

    answer = client.head("/");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_EQ(client.head("/nothing").status, 404);

    answer = client.get("/?pretty");
    EXPECT_EQ(answer.body.substr(0, 4), "{\n  ");
    EXPECT_EQ(answer.body.back(), '\n');
    EXPECT_EQ(answer.header("X-elastic-product"), "Elasticsearch");
}

TEST(ServerBehaviour, HostileInputGetsErrorsAndTheServerStaysUp) {
    FakeCluster cluster;
    cluster.start();
    StandInClient client(cluster);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"POST", "/x/_search", deep, 400},
        {"POST", "/x/_doc", "{\"a\":" + deep + "}", 400},
        {"PUT", "/x", R"({"mappings":)" + deep + "}", 400},
        {"PUT", "/%FF%FE", "", 400},
        {"GET", "/" + std::string(7000, 'a'), "", 404},
        {"POST", "/_bulk", "{\"index\":{\"_index\":\"b\"}}\n{\"a\":1}", 400},
        {"POST", "/_bulk", "not json\n", 400},
        {"POST", "/_search", R"({"query":{"bool":{"must":[{"wildcard":{"f":"*********************a"}}]}}})",
         200},
        {"POST", "/_aliases", R"({"actions":[{"add":[]}]})", 400},
        {"POST", "/_search/scroll", "\"just a string\"", 400},
    };
    for (const auto& c : cases) {
        const auto answer = client.send(c.method, c.path, c.body);
        EXPECT_EQ(answer.status, c.status)
            << c.method << " " << c.path.substr(0, 40) << " " << answer.body.substr(0, 200);
        EXPECT_NO_THROW((void)answer.json()) << answer.body.substr(0, 200);
    }
    const int port = cluster.port();
    for (const std::string& bytes :
         {std::string("garbage\r\n\r\n"), std::string("GET / HTTP/1.1\r\nHost: x\r\n"),
          "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n",
          std::string("POST /_bulk HTTP/1.1\r\nContent-Length: 100\r\n\r\nshort"),
          std::string("\x16\x03\x01\x02\x00\x01", 6)}) {
        rawExchange(port, bytes, true);
    }
    const auto reply = rawExchange(port, "BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n", false);
    EXPECT_NE(reply.find("400"), std::string::npos) << reply;
    EXPECT_EQ(client.get("/_cluster/health").status, 200);
}

TEST(ServerBehaviour, ConcurrentClientsAndSeeding) {
    FakeCluster cluster;
    cluster.start();
    constexpr int kThreads = 6;
    constexpr int kRounds = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            StandInClient client(cluster);
            const std::string index = "/shared/_doc";
            for (int i = 0; i < kRounds; ++i) {
                failures += client.post(index, "{\"t\":" + std::to_string(t) + "}").status == 201 ? 0 : 1;
                failures += client.post("/shared/_search?scroll=1m&size=5").status == 200 ? 0 : 1;
                failures += client.get("/_cat/indices?format=json").status == 200 ? 0 : 1;
                failures += client.get("/_tasks").status == 200 ? 0 : 1;
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        cluster.addDocuments("seeded", 100,
                             [](std::size_t n) { return "{\"n\":" + std::to_string(n) + "}"; });
        cluster.addTask(fakecluster::TaskSpec{.cancellable = true});
        (void)cluster.requests();
        cluster.expireScrolls();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(cluster.documentCount("shared"), static_cast<std::size_t>(kThreads * kRounds));
    EXPECT_EQ(cluster.documentCount("seeded"), 2000u);
    EXPECT_EQ(cluster.requestCount(), static_cast<std::size_t>(kThreads * kRounds * 4));
}

// The executable: started on port 0, it names its real address in one ready line.
class Process {
public:
    explicit Process(std::vector<std::string> args) {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            close(out[0]);
            close(err[0]);
            std::vector<char*> argv{const_cast<char*>(FAKE_CLUSTER_BINARY)};
            for (auto& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(FAKE_CLUSTER_BINARY, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdout_);
        close(stderr_);
    }

    std::string readLine(int fd, int timeoutMs) {
        std::string line;
        pollfd waiting{fd, POLLIN, 0};
        char c = 0;
        while (poll(&waiting, 1, timeoutMs) > 0 && read(fd, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    std::string readyLine() { return readLine(stdout_, 20000); }
    std::string errorLine() { return readLine(stderr_, 20000); }

    int stop(int signal) {
        kill(pid_, signal);
        return wait();
    }
    // The exit code; a process still running after 20 seconds is killed and gives -1.
    int wait() {
        int status = 0;
        for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
            if (waited == 2000) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                exited_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    bool exited_ = false;
};

TEST(ServerBehaviour, ExecutableAnnouncesItselfAndStopsOnSignals) {
    {
        Process process({"--port", "0"});
        const std::string line = process.readyLine();
        const std::string prefix = "fake-cluster listening on http://127.0.0.1:";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        const std::string port = line.substr(prefix.size());
        ASSERT_FALSE(port.empty()) << line;
        ASSERT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << line;
        ASSERT_NE(port, "0");
        StandInClient client(line.substr(line.find("http://")), "");
        EXPECT_EQ(client.get("/").json()["tagline"], "You Know, for Search");
        EXPECT_EQ(process.stop(SIGTERM), 0);
    }
    TestCertificate certificate;
    ASSERT_TRUE(certificate.made);
    {
        Process process({"--port", "0", "--tls", certificate.cert, certificate.key, "--user", "u",
                         "--password", "p", "--seed", "demo"});
        const std::string line = process.readyLine();
        ASSERT_EQ(line.rfind("fake-cluster listening on https://127.0.0.1:", 0), 0u) << line;
        const std::string url = line.substr(line.find("https://"));
        EXPECT_EQ(StandInClient(url, certificate.cert).get("/").status, 401);
        const auto nodes = StandInClient(url, certificate.cert, "u", "p").get("/_cat/nodes?format=json");
        ASSERT_EQ(nodes.status, 200);
        EXPECT_EQ(nodes.json().size(), 3u);
        EXPECT_EQ(process.stop(SIGINT), 0);
    }
    FakeCluster occupant;
    occupant.start();
    struct Refusal {
        std::vector<std::string> args;
        int exitCode;
    };
    for (const auto& refusal :
         std::vector<Refusal>{{{}, 2},
                              {{"--port", "http"}, 2},
                              {{"--port", "0", "--user", "u"}, 2},
                              {{"--port", "0", "--seed", "other"}, 2},
                              {{"--port", "0", "--tls", "/nonexistent", "/nonexistent"}, 1},
                              {{"--port", std::to_string(occupant.port())}, 1}}) {
        Process process(refusal.args);
        EXPECT_FALSE(process.errorLine().empty());
        EXPECT_EQ(process.wait(), refusal.exitCode);
    }
}

}  // namespace
