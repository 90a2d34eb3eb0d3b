// How fast the stand-in seeds and serves a large scroll export, so it can stand in as a benchmark peer.
//
//   fake_cluster_scroll_bench [documents=1000000] [source-bytes=300]
//
// Seeds the documents in process, then pages through them over HTTP with libcurl on one kept-alive
// connection, 10000 hits a page, the way the index export asks, until the empty page.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FakeCluster.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t countHits(std::string_view page) {
    std::size_t hits = 0;
    for (auto at = page.find("{\"_index\":"); at != std::string_view::npos;
         at = page.find("{\"_index\":", at + 1)) {
        ++hits;
    }
    return hits;
}

// The scroll id is the reply's first member, so it is found without parsing the page.
std::string scrollIdOf(const std::string& page) {
    constexpr std::string_view kKey = "{\"_scroll_id\":\"";
    if (page.rfind(kKey, 0) != 0) {
        return {};
    }
    const auto end = page.find('"', kKey.size());
    return page.substr(kKey.size(), end - kKey.size());
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One connection for every request, as the export's shared client keeps it.
class Poster {
public:
    explicit Poster(int port) : base_("http://127.0.0.1:" + std::to_string(port)), curl_(curl_easy_init()) {
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        headers_ = curl_slist_append(headers_, "Accept: application/json");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply_);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
    }
    ~Poster() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    Poster(const Poster&) = delete;
    Poster& operator=(const Poster&) = delete;

    // The reply body, or nothing on a transport failure or a status other than 200.
    const std::string* post(const std::string& path, const std::string& body) {
        reply_.clear();
        const std::string url = base_ + path;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        long status = 0;
        if (curl_easy_perform(curl_) != CURLE_OK ||
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            return nullptr;
        }
        return &reply_;
    }

private:
    std::string base_;
    CURL* curl_;
    curl_slist* headers_ = nullptr;
    std::string reply_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t documents = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::size_t sourceBytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300;

    fakecluster::FakeCluster cluster;
    cluster.start();

    const std::string filler(sourceBytes > 80 ? sourceBytes - 80 : 0, 'x');
    auto start = Clock::now();
    cluster.addDocuments("bench", documents, [&](std::size_t i) {
        return "{\"id\":" + std::to_string(i) + ",\"title\":\"文档 " + std::to_string(i) +
               "\",\"status\":\"active\",\"payload\":\"" + filler + "\"}";
    });
    const double seedSeconds = secondsSince(start);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::size_t hits = 0;
    std::size_t bytes = 0;
    std::size_t requests = 1;
    bool failed = false;
    start = Clock::now();
    {
        Poster poster(cluster.port());
        const std::string* page =
            poster.post("/bench/_search?scroll=3m", R"({"size": 10000, "query": {"match_all": {}}})");
        while (page != nullptr) {
            bytes += page->size();
            const std::size_t pageHits = countHits(*page);
            hits += pageHits;
            if (pageHits == 0) {
                break;
            }
            page = poster.post("/_search/scroll",
                               "{\"scroll\":\"3m\",\"scroll_id\":\"" + scrollIdOf(*page) + "\"}");
            ++requests;
        }
        failed = page == nullptr;
    }
    const double exportSeconds = secondsSince(start);
    curl_global_cleanup();
    if (failed || hits != documents) {
        std::fprintf(stderr, "export failed after %zu hits\n", hits);
        return 1;
    }
    std::printf("seeded %zu documents of about %zu bytes in %.2f s\n", documents, sourceBytes, seedSeconds);
    std::printf("exported them by scroll in %.2f s: %zu requests, %.1f MB, %.0f MB/s\n", exportSeconds,
                requests, static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / 1e6 / exportSeconds);
    return 0;
}
