// Dump and restore through the bridge, against the cluster stand-in over real HTTP, into
// real folders: the files a dump writes, what a restore makes of them, and how both fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "FakeCluster.h"
#include "TempHome.h"
#include "backend/bridge/Operations.h"
#include "backend/common/StopScope.h"
#include "backend/http/HttpClient.h"
#include "backend/service/ESService.h"
#include "backend/service/IndexDump.h"
#include "backend/service/IndexRestore.h"

using namespace varnel;
using nlohmann::json;
using varnel::test::TempHome;

namespace {

std::string sourceAt(std::size_t i) {
    return "{\"n\":" + std::to_string(i) + ",\"名字\":\"文档 " + std::to_string(i) + "\"}";
}

// A loopback relay in front of the stand-in that drops its first connection once that has
// carried a given number of reply bytes: a server that goes away in the middle of a page.
// Later connections pass whole.
class DroppingRelay {
public:
    DroppingRelay(int targetPort, std::size_t dropAfter) : targetPort_(targetPort), dropAfter_(dropAfter) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 8);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        accepting_ = std::jthread([this](std::stop_token stop) {
            for (bool first = true; !stop.stop_requested(); first = false) {
                pollfd ready{listener_, POLLIN, 0};
                while (::poll(&ready, 1, 50) == 0) {
                    if (stop.stop_requested()) {
                        return;
                    }
                }
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0) {
                    return;
                }
                relays_.emplace_back([this, client, first](std::stop_token relayStop) {
                    relay(client, first ? dropAfter_ : SIZE_MAX, relayStop);
                });
            }
        });
    }
    ~DroppingRelay() {
        accepting_.request_stop();
        accepting_.join();
        relays_.clear();
        ::close(listener_);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void relay(int client, std::size_t dropAfter, const std::stop_token& stop) const {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
        std::size_t replied = 0;
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            char buffer[65536];
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            while (!stop.stop_requested() && replied < dropAfter) {
                if (::poll(ends, 2, 50) <= 0) {
                    continue;
                }
                const bool fromServer = ends[1].revents != 0;
                const int from = fromServer ? server : client;
                std::size_t want = sizeof buffer;
                if (fromServer) {
                    want = std::min(want, dropAfter - replied);
                }
                const ssize_t got = ::recv(from, buffer, want, 0);
                if (got <= 0 || ::send(fromServer ? client : server, buffer, static_cast<std::size_t>(got),
                                       MSG_NOSIGNAL) != got) {
                    break;
                }
                if (fromServer) {
                    replied += static_cast<std::size_t>(got);
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    int targetPort_;
    std::size_t dropAfter_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<std::jthread> relays_;
    std::jthread accepting_;
};

constexpr const char* kMappings = R"({"properties":{"n":{"type":"long"},"名字":{"type":"keyword"}}})";

class DumpRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        cluster.start();
        bridge::Services services;
        services.esService = service;
        registry = bridge::makeRegistry(services);
        service->SetConnect("test", cluster.baseUrl(), "", "", "", false, false);
        std::filesystem::create_directories(folder);
    }

    bridge::Reply call(const std::string& op, const std::string& a, const std::string& b) {
        bridge::Reply reply = registry->call("service", "ESService", op, {a, b});
        EXPECT_TRUE(reply.ok()) << reply.error.value_or("");
        return reply;
    }

    void seed(const std::string& index, std::size_t count) {
        cluster.createIndex(index,
                            {.shards = 2, .replicas = 0, .mappingsJson = kMappings, .aliases = {"logs"}});
        cluster.addDocuments(index, count, sourceAt);
    }

    // The documents of an index by _id, from a search of the stand-in.
    json documentsOf(const std::string& index) {
        http::HttpClient client;
        const auto outcome =
            client.send({"POST", cluster.baseUrl() + "/" + index + "/_search", R"({"size":10000})", {}}, {});
        json byId = json::object();
        EXPECT_EQ(outcome.reply.status, 200) << outcome.error << outcome.reply.body;
        const json reply = json::parse(outcome.reply.body);
        for (const json& hit : reply["hits"]["hits"]) {
            byId[hit["_id"].get<std::string>()] = hit["_source"];
        }
        return byId;
    }

    // The action and source lines of a dump, pair by pair, sorted.
    static std::vector<std::string> pairsOf(const std::string& ndjson) {
        std::vector<std::string> pairs;
        std::size_t start = 0;
        while (start < ndjson.size()) {
            const std::size_t end = ndjson.find('\n', ndjson.find('\n', start) + 1);
            pairs.push_back(ndjson.substr(start, end + 1 - start));
            start = end + 1;
        }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }

    json definitionOf(const std::string& index) {
        http::HttpClient client;
        return json::parse(
            client.send({"GET", cluster.baseUrl() + "/" + index, {}, {}}, {}).reply.body)[index];
    }

    TempHome home;
    const std::string folder = home.file("dump");
    fakecluster::FakeCluster cluster;
    std::shared_ptr<ESService> service = std::make_shared<ESService>();
    std::shared_ptr<bridge::Registry> registry;
};

TEST_F(DumpRestoreTest, ADumpRestoresIntoAnEqualIndex) {
    seed("src", 22345);  // two shards: two slices of more than a page each
    cluster.clearRequests();

    const bridge::Reply dumped = call("DumpIndex", "src", folder);
    ASSERT_EQ(dumped.result["err"], "");
    EXPECT_EQ(dumped.result["result"]["documents"], 22345);
    std::set<std::string> slices;
    for (const auto& request : cluster.requests()) {
        if (request.path == "/src/_search") {
            slices.insert(json::parse(request.body)["slice"].dump());
        }
    }
    EXPECT_EQ(slices, (std::set<std::string>{R"({"id":0,"max":2})", R"({"id":1,"max":2})"}));
    EXPECT_EQ(cluster.openScrollCount(), 0u);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);

    // index.json is a create-index body without the source index's identity.
    const json definition = json::parse(TempHome::read(folder + "/index.json"));
    EXPECT_EQ(definition["mappings"], json::parse(kMappings));
    EXPECT_TRUE(definition["aliases"].contains("logs"));
    for (const char* identity : {"uuid", "creation_date", "provided_name", "version"}) {
        EXPECT_FALSE(definition["settings"]["index"].contains(identity)) << identity;
    }
    // documents.ndjson: an action naming the _id and no index, then the source as stored.
    const std::string ndjson = TempHome::read(folder + "/documents.ndjson");
    const std::vector<std::string> pairs = pairsOf(ndjson);
    ASSERT_EQ(pairs.size(), 22345u);
    EXPECT_EQ(ndjson.find("_index"), std::string::npos);
    const json firstAction = json::parse(ndjson.substr(0, ndjson.find('\n')));
    EXPECT_EQ(firstAction.size(), 1u);
    EXPECT_EQ(firstAction["index"].size(), 1u);
    EXPECT_TRUE(firstAction["index"]["_id"].is_string());

    const bridge::Reply restored = call("RestoreIndex", folder, "copy");
    ASSERT_EQ(restored.result["err"], "");
    EXPECT_EQ(restored.result["result"],
              json({{"indexed", 22345}, {"failed", 0}, {"failures", json::array()}}));
    // The copy holds the same documents under the same ids: its own dump has the same pairs.
    const std::string again = home.file("again");
    std::filesystem::create_directories(again);
    ASSERT_EQ(call("DumpIndex", "copy", again).result["err"], "");
    EXPECT_TRUE(pairsOf(TempHome::read(again + "/documents.ndjson")) == pairs);
    const json original = definitionOf("src");
    const json copy = definitionOf("copy");
    EXPECT_EQ(copy["mappings"], original["mappings"]);
    EXPECT_EQ(copy["settings"]["index"]["number_of_shards"],
              original["settings"]["index"]["number_of_shards"]);
    EXPECT_NE(copy["settings"]["index"]["uuid"], original["settings"]["index"]["uuid"]);

    // The same files restore with plain REST calls.
    http::HttpClient client;
    ASSERT_EQ(
        client.send({"PUT", cluster.baseUrl() + "/plain", TempHome::read(folder + "/index.json"), {}}, {})
            .reply.status,
        200);
    const auto bulk = client.send({"POST", cluster.baseUrl() + "/plain/_bulk", ndjson, {}}, {});
    ASSERT_EQ(bulk.reply.status, 200);
    EXPECT_FALSE(json::parse(bulk.reply.body)["errors"].get<bool>());
    EXPECT_EQ(definitionOf("plain")["mappings"], original["mappings"]);
}

TEST_F(DumpRestoreTest, RestoreRefusesAnExistingIndexAndBadFolders) {
    seed("src", 3);
    ASSERT_EQ(call("DumpIndex", "src", folder).result["err"], "");
    cluster.createIndex("taken");
    cluster.addDocument("taken", "{\"keep\":1}", "k");
    cluster.clearRequests();

    const bridge::Reply refused = call("RestoreIndex", folder, "taken");
    EXPECT_EQ(refused.result["err"], "索引 taken 已存在：恢复不会合并进或覆盖已有的索引");
    EXPECT_EQ(documentsOf("taken"), json({{"k", {{"keep", 1}}}}));
    for (const auto& request : cluster.requests()) {
        EXPECT_NE(request.path, "/taken/_bulk");
    }

    const std::string missing = home.file("nothing-here");
    EXPECT_EQ(call("RestoreIndex", missing, "new").result["err"], "读取文件失败: " + missing + "/index.json");
    TempHome::write(folder + "/index.json", "[1]");
    EXPECT_EQ(call("RestoreIndex", folder, "new").result["err"],
              "index.json 不是一个 JSON 对象: " + folder + "/index.json");
    EXPECT_EQ(cluster.requestCount(), 2u);  // the refused create, the search; nothing since
}

// A 429 storm: whole batches and single items refused with 429 are sent again after a pause,
// until the attempts run out; documents the cluster refuses for good are counted and named.
TEST_F(DumpRestoreTest, RestoreRetriesTooManyRequests) {
    seed("src", 5);
    ASSERT_EQ(call("DumpIndex", "src", folder).result["err"], "");
    http::HttpClient client;
    auto sender = [&](const std::string& method, const std::string& pathAndQuery, std::string body,
                      std::string) {
        return client.send({method, cluster.baseUrl() + pathAndQuery, std::move(body), {}}, {});
    };
    const RestoreLimits quick{
        .batchBytes = 1 << 20, .attempts = 4, .firstPause = std::chrono::milliseconds(5)};

    cluster.addFault({.method = "POST", .path = "/a/_bulk", .status = 429, .body = "{}", .times = 2});
    ResultResp reply = IndexRestore(sender, {}, quick).run(folder, "a");
    EXPECT_EQ(reply.err, "");
    EXPECT_EQ(reply.result["indexed"], 5);
    EXPECT_EQ(documentsOf("a").size(), 5u);

    // Item by item: two refused with 429 once, one refused for good.
    const std::string items =
        R"({"errors":true,"items":[{"index":{"_id":"1","status":201}},{"index":{"_id":"2","status":429}},)"
        R"({"index":{"_id":"3","status":400,"error":{"type":"mapper_parsing_exception","reason":"bad n"}}},)"
        R"({"index":{"_id":"4","status":429}},{"index":{"_id":"5","status":200}}]})";
    cluster.clearRequests();
    cluster.addFault({.method = "POST", .path = "/b/_bulk", .body = items, .times = 1});
    reply = IndexRestore(sender, {}, quick).run(folder, "b");
    EXPECT_EQ(reply.err, "");
    EXPECT_EQ(reply.result,
              json({{"indexed", 4}, {"failed", 1}, {"failures", {"3: mapper_parsing_exception: bad n"}}}));
    const auto requests = cluster.requests();
    ASSERT_EQ(requests.size(), 3u);  // the create, the batch, the two refused pairs again
    EXPECT_EQ(std::count(requests[2].body.begin(), requests[2].body.end(), '\n'), 4);

    cluster.addFault({.method = "POST", .path = "/c/_bulk", .status = 429, .body = "{}"});
    reply = IndexRestore(sender, {}, quick).run(folder, "c");
    EXPECT_EQ(reply.err,
              "集群一再拒绝批量写入（429 请求过多），已放弃 5 个文档；新索引 c 已保留，含 0 个文档");
}

// Bounded batches: each _bulk request stays under the limit unless one pair alone exceeds it.
TEST_F(DumpRestoreTest, RestoreSendsBoundedBatches) {
    seed("src", 1000);
    ASSERT_EQ(call("DumpIndex", "src", folder).result["err"], "");
    http::HttpClient client;
    auto sender = [&](const std::string& method, const std::string& pathAndQuery, std::string body,
                      std::string) {
        return client.send({method, cluster.baseUrl() + pathAndQuery, std::move(body), {}}, {});
    };
    cluster.clearRequests();
    const ResultResp reply = IndexRestore(sender, {}, {.batchBytes = 8000}).run(folder, "small");
    ASSERT_EQ(reply.err, "");
    EXPECT_EQ(reply.result["indexed"], 1000);
    std::size_t batches = 0;
    for (const auto& request : cluster.requests()) {
        if (request.path == "/small/_bulk") {
            ++batches;
            EXPECT_LE(request.bodySize, 8000u);
        }
    }
    EXPECT_GT(batches, 5u);
}

// A failed or stopped dump leaves no file behind, not even a partial one.
TEST_F(DumpRestoreTest, AFailedDumpLeavesNoFiles) {
    seed("src", 25000);
    auto emptyFolder = [&] { return std::filesystem::is_empty(folder); };

    cluster.addFault({.method = "POST", .path = "/_search/scroll", .times = 1});
    cluster.addFault({.method = "POST", .path = "/_search/scroll", .status = 500, .body = "{}", .times = 1});
    EXPECT_EQ(call("DumpIndex", "src", folder).result["err"], "滚动请求返回非 200 状态码 500: {}");
    EXPECT_TRUE(emptyFolder());
    EXPECT_EQ(cluster.openScrollCount(), 0u);

    EXPECT_EQ(call("DumpIndex", "nope", folder).result["err"],
              "读取索引定义返回状态码 404: index_not_found_exception: no such index [nope]");
    EXPECT_TRUE(emptyFolder());

    {
        std::stop_source stop;
        stop.request_stop();
        StopScope scope(stop.get_token());
        EXPECT_EQ(call("DumpIndex", "src", folder).result["err"], "转储已停止，未写入任何文件");
        EXPECT_TRUE(emptyFolder());
    }

    // The server drops the connection in the middle of the second page.
    {
        cluster.createIndex("one", {.shards = 1, .replicas = 0});
        cluster.addDocuments("one", 25000, sourceAt);
        DroppingRelay relay(cluster.port(), 1800000);  // a page is about 1.2 MB
        service->SetConnect("relay", relay.baseUrl(), "", "", "", false, false);
        const std::string dropped = call("DumpIndex", "one", folder).result["err"];
        EXPECT_TRUE(dropped.starts_with("滚动请求失败: Post \"" + relay.baseUrl() + "/_search/scroll\": "))
            << dropped;
        EXPECT_TRUE(emptyFolder());
        EXPECT_EQ(cluster.openScrollCount(), 0u);  // cleared over a new connection
        service->SetConnect("test", cluster.baseUrl(), "", "", "", false, false);
    }

    // A full disk.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const std::string err = call("DumpIndex", "src", folder).result["err"];
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(err, "写入文件失败: " + folder + "/documents.ndjson.part: " + std::strerror(EFBIG));
    EXPECT_TRUE(emptyFolder());
    EXPECT_EQ(cluster.openScrollCount(), 0u);
}

}  // namespace
