// How fast the stand-in takes documents through _bulk, measured against seeding the same documents in
// process (the peer: no HTTP, no parsing, no mapping) in the same run.
//
//   fake_cluster_bulk_bench [documents=1000000] [per-request=10000]
//
// Sends the documents over HTTP with libcurl on one kept-alive connection, as a loader script would,
// each request an NDJSON body of index actions with generated ids, and checks every reply says
// "errors":false and the index holds them all at the end.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeCluster.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string documentAt(std::size_t i) {
    static const char* const kStatus[] = {"active", "inactive", "banned"};
    return "{\"user_id\":" + std::to_string(i) + ",\"name\":\"用户" + std::to_string(i % 5000) +
           "\",\"status\":\"" + kStatus[i % 3] + "\",\"age\":" + std::to_string(18 + i % 50) +
           ",\"created_at\":\"2024-06-" + (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "\"}";
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t documents = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::size_t perRequest =
        argc > 2 ? std::max<std::size_t>(1, std::strtoull(argv[2], nullptr, 10)) : 10000;

    fakecluster::FakeCluster peer;
    auto start = Clock::now();
    peer.addDocuments("bench", documents, documentAt);
    const double peerSeconds = secondsSince(start);

    fakecluster::FakeCluster cluster;
    cluster.start();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-ndjson");
    std::string reply;
    const std::string url = cluster.baseUrl() + "/bench/_bulk";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);

    // The bodies are made before the clock starts, so only the stand-in's work is timed.
    std::vector<std::string> bodies;
    std::size_t bytes = 0;
    for (std::size_t first = 0; first < documents; first += perRequest) {
        std::string body;
        for (std::size_t i = first; i < std::min(documents, first + perRequest); ++i) {
            body += "{\"index\":{}}\n";
            body += documentAt(i);
            body += '\n';
        }
        bytes += body.size();
        bodies.push_back(std::move(body));
    }

    bool failed = false;
    start = Clock::now();
    for (const auto& body : bodies) {
        reply.clear();
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK ||
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200 ||
            reply.find("\"errors\":false") == std::string::npos) {
            std::fprintf(stderr, "bulk request failed (status %ld): %.300s\n", status, reply.c_str());
            failed = true;
            break;
        }
    }
    const double bulkSeconds = secondsSince(start);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    if (failed || cluster.documentCount("bench") != documents) {
        std::fprintf(stderr, "the index holds %zu of %zu documents\n", cluster.documentCount("bench"),
                     documents);
        return 1;
    }
    std::printf("_bulk: %zu documents (%.1f MB in %zu requests) in %.2f s, %.0f documents/s\n", documents,
                static_cast<double>(bytes) / 1e6, bodies.size(), bulkSeconds,
                static_cast<double>(documents) / bulkSeconds);
    std::printf("in-process seeding of the same documents: %.2f s\n", peerSeconds);
    std::printf("ratio _bulk / in-process: %.1f\n", bulkSeconds / peerSeconds);
    return 0;
}
