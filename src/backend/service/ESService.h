#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/http/ConnectionSettings.h"
#include "backend/http/HttpClient.h"
#include "backend/http/ReplyDecoding.h"
#include "backend/types/Config.h"
#include "backend/types/ResultResp.h"
#include "backend/types/Shards.h"

namespace varnel {

// The failure of every cluster operation asked for before a cluster was chosen.
inline constexpr const char* kNoCluster = "请先选择一个集群";

struct ESServiceOptions {
    http::ClientOptions sharedClient = http::ClientOptions::sharedClient();
    // The connection test's own client: the transport's defaults, bounded overall so a
    // server that accepts and never answers cannot hold the test forever.
    http::ClientOptions testClient = http::ClientOptions::libraryDefaults(std::chrono::seconds(30));
};

// Applies a connection's scheme and TLS choices to client settings. Without useSSL the
// defaults hold (system roots, verification on) whatever the other two say.
void ConfigureSSL(bool useSSL, bool skipSSLVerify, http::ConnectionSettings& client, std::string caCert);

// The cluster service: the current connection, the shared client and every cluster
// operation. Operations never throw; failures are texts in the reply records.
class ESService {
public:
    explicit ESService(ESServiceOptions options = {});

    // Connection core
    void SetConnect(std::string name, std::string host, std::string username, std::string password,
                    std::string caCert, bool useSSL, bool skipSSLVerify);
    std::string TestClient(std::string host, std::string username, std::string password, std::string caCert,
                           bool useSSL, bool skipSSLVerify);

    // Cluster and node queries
    ResultResp GetHealth();
    ResultResp GetStats();
    ResultResp GetClusterSettings();
    ResultsResp GetNodes();

    // Shard placement: every shard copy, why one copy is (not) where it is, and the disk
    // watermarks that allocation obeys.
    ShardsResp GetShards();
    ExplanationResp ExplainAllocation(std::string index, std::int64_t shard, bool primary);
    WatermarksResp GetDiskWatermarks();

    // Index administration
    ResultsResp GetIndexes(std::string filter);
    ResultResp CreateIndex(std::string name, int shards, int replicas, std::string mapping);
    ResultResp GetIndexInfo(std::string index);
    ResultResp GetIndexSettings(std::string text);
    ResultResp GetIndexMappings(std::string text);
    ResultResp GetIndexSegments(std::string text);
    ResultResp GetIndexAliases(std::vector<std::string> names);
    ResultResp DeleteIndex(std::string index);
    ResultResp OpenCloseIndex(std::string index, std::string status);
    ResultResp MergeSegments(std::string index);
    ResultResp Refresh(std::string index);
    ResultResp Flush(std::string index);
    ResultResp CacheClear(std::string index);

    // Documents and free-form requests
    ResultResp AddDocument(std::string index, std::string doc);
    ResultResp GetDoc10(std::string index);
    // The reply's JSON as text: a reply of any admitted size is never held as a value.
    TextResultResp Search(std::string method, std::string path, nlohmann::json body);

    // Tasks
    ResultsResp GetTasks();
    ResultResp CancelTasks(std::string taskId);

    // Index export: the sources of an index's documents into a file, as one JSON array
    ResultResp DownloadESIndex(std::string index, std::string query, std::string path);
    // Index dump and restore: index.json and documents.ndjson in a folder
    ResultResp DumpIndex(std::string index, std::string folder);
    ResultResp RestoreIndex(std::string folder, std::string name);

    // The current connection record (the password included; never log it).
    Connect currentConnect() const;

private:
    // One consistent view of the current connection, replaced whole by SetConnect.
    struct Snapshot {
        Connect connect;
        http::ConnectionSettings settings;
    };

    struct Outcome {
        nlohmann::json result;   // null when none
        std::string resultText;  // instead, for a call that asks for text; empty when none
        std::string err;
    };

    struct Call {
        Call(std::string method, std::string pathAndQuery, std::optional<std::string> body = std::nullopt,
             http::ResultTarget target = http::ResultTarget::Object)
            : method(std::move(method)),
              pathAndQuery(std::move(pathAndQuery)),
              body(std::move(body)),
              target(target) {}

        std::string method;
        std::string pathAndQuery;
        std::optional<std::string> body;
        http::ResultTarget target;
        long successStatus = 200;
        bool logUrl = false;  // write the request URL to the diagnostic log
        bool asText = false;  // the result as compact JSON text instead of a value
    };

    std::shared_ptr<const Snapshot> snapshot() const;
    // The request pattern: guard, URL from the host, one request, decoding, status check.
    Outcome send(const Call& call) const;
    // One request of long work (an export, a dump, a restore) to whichever cluster is current
    // when it is sent, the reply received into replyBuffer's storage.
    http::HttpOutcome sendToCurrent(const std::string& method, const std::string& pathAndQuery,
                                    std::string body, std::string replyBuffer) const;

    ESServiceOptions options_;
    http::HttpClient client_;
    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const Snapshot> snapshot_;
};

// NewESService: a service with no current connection.
std::shared_ptr<ESService> NewESService();

}  // namespace varnel
