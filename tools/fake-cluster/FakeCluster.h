#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A local Elasticsearch 8 stand-in over real HTTP(S) for tests, the demo and the benchmarks.
namespace fakecluster {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ServerOptions {
    int port = 0;  // 0 picks a free loopback port
    // Both set: HTTPS with these PEM files.
    std::string certFile{};
    std::string keyFile{};
    // A non-empty user makes every request need these basic-auth credentials.
    std::string user{};
    std::string password{};
    std::string clusterName = "varnel-fake";
    std::size_t requestLogCapacity = 1000;      // the log keeps the latest requests only
    std::size_t requestLogBodyLimit = 1 << 20;  // bytes of each body kept in the log
    std::size_t workerThreads = 32;             // each open connection holds one while it lasts
};

struct IndexSpec {
    int shards = 1;
    int replicas = 1;
    std::string settingsJson{};  // optional JSON object, as the "settings" of a create request
    std::string mappingsJson{};  // optional JSON object, as the "mappings" of a create request
    std::vector<std::string> aliases{};
    std::optional<std::string> health{};  // force "green", "yellow" or "red"; unset: from replicas and nodes
    bool closed = false;
};

// One node of the cluster. Sizes are bytes; the listings render them as Elasticsearch does.
struct NodeSpec {
    std::string name{};
    std::string id{};  // empty: derived from the name
    std::string ip = "127.0.0.1";
    std::string roles = "cdfhilmrstw";  // one letter per role, as _cat/nodes shows them
    bool master = false;                // the elected master
    std::string version = "8.7.1";
    std::int64_t heapUsedBytes = 268435456;
    std::int64_t heapMaxBytes = 1073741824;
    std::int64_t ramUsedBytes = 6442450944;
    std::int64_t ramMaxBytes = 8589934592;
    std::int64_t diskUsedBytes = 21474836480;
    std::int64_t diskTotalBytes = 107374182400;
    int cpu = 3;
    double load1m = 0.12;
    double load5m = 0.2;
    double load15m = 0.25;
    std::int64_t fielddataBytes = 0;
    std::int64_t queryCacheBytes = 0;
    std::int64_t requestCacheBytes = 0;
    std::int64_t segmentsMemoryBytes = 0;
    std::int64_t segmentsCount = 0;
    // _cat/nodes cells that replace the computed ones; std::nullopt lists the cell as null.
    std::map<std::string, std::optional<std::string>> columns{};
};

struct TaskSpec {
    std::string node{};   // node id or name; empty: the first node
    std::int64_t id = 0;  // 0: the node's next free number
    std::string type = "transport";
    std::string action = "indices:data/write/reindex";
    std::string description{};
    std::int64_t startTimeMillis = 0;                // 0: now
    std::optional<std::int64_t> runningTimeNanos{};  // unset: the time since the start
    bool cancellable = false;
    std::string parentTaskId{};  // "node:n"; empty: no parent
};

// Makes matching requests answer differently. A rule with a status or a body replaces the reply;
// a rule with only a delay holds the request back and then lets it be answered normally.
struct FaultRule {
    std::string method{};  // empty: any method
    std::string path{};    // the request path as sent (still percent-encoded), without the query
    bool prefix = false;
    std::optional<int> status{};  // default 200 when only a body is given
    std::optional<std::string> body{};
    std::string contentType = "application/json";
    HeaderList headers{};
    std::chrono::milliseconds delay{0};
    int times = 0;  // 0: always; n: only the next n matching requests
};

struct LoggedRequest {
    std::string method{};
    std::string path{};   // as sent, not decoded
    std::string query{};  // as sent, without the "?"
    HeaderList headers{};
    std::string body{};  // at most ServerOptions::requestLogBodyLimit bytes
    std::size_t bodySize = 0;
    bool bodyTruncated = false;

    // Case-insensitive; the first value, or the empty text when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

class FakeCluster {
public:
    explicit FakeCluster(ServerOptions options = {});
    ~FakeCluster();
    FakeCluster(const FakeCluster&) = delete;
    FakeCluster& operator=(const FakeCluster&) = delete;

    // Listens on 127.0.0.1; throws std::runtime_error when it cannot. Seeding works before and after.
    void start();
    void stop();
    bool isRunning() const;
    int port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:P" or "https://127.0.0.1:P"
    const ServerOptions& options() const;

    // Seeding. Invalid input throws std::invalid_argument. Documents go in unchecked and byte for byte;
    // a missing index is created with the defaults, as the cluster's auto-create does.
    void createIndex(const std::string& name, const IndexSpec& spec = {});
    std::string addDocument(const std::string& index, std::string source, std::string id = {});
    std::size_t addDocuments(const std::string& index, std::vector<std::string> sources);
    std::size_t addDocuments(const std::string& index, std::size_t count,
                             const std::function<std::string(std::size_t)>& sourceAt);
    void setAliases(const std::string& index, const std::vector<std::string>& aliases);
    void closeIndex(const std::string& index);
    void openIndex(const std::string& index);
    void setIndexHealth(const std::string& index, std::optional<std::string> health);
    std::size_t documentCount(const std::string& index) const;

    // A new cluster has one master node; setNodes replaces every node.
    void setNodes(std::vector<NodeSpec> nodes);
    std::string addNode(NodeSpec node);  // returns the node id
    std::vector<std::string> nodeIds() const;
    std::string addTask(TaskSpec task);  // returns "nodeId:n"
    void clearTasks();

    // Three nodes, a dozen indexes in every health state, a closed index, aliases, Chinese documents
    // and running tasks.
    void seedDemo();

    // Scroll contexts normally live for their keep-alive.
    void expireScrolls();
    std::size_t openScrollCount() const;

    int addFault(FaultRule rule);  // returns an id for removeFault
    void removeFault(int id);
    void clearFaults();

    std::vector<LoggedRequest> requests() const;  // oldest first
    std::optional<LoggedRequest> lastRequest() const;
    std::size_t requestCount() const;  // every request since start or the last clear, logged or not
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakecluster
