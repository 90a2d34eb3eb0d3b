// The benchmark's reference exporter: what a plain sequential export costs on this machine.
// One kept-alive connection, one reused reply buffer, each `_source` taken as a raw span by
// counting brackets outside strings (no grammar check, no document tree), and the file
// written in 1 MiB blocks. It trusts the stand-in's replies and asks for no more than the
// export does: the initial search, one scroll per page until the empty one, and the clear.
//
//   bench_export_sequential BASE_URL INDEX OUTPUT
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

class Output {
public:
    explicit Output(const char* path) : fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
        buffer_.reserve(kBlock);
    }
    ~Output() {
        flush();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0 && !failed_; }
    void write(std::string_view bytes) {
        if (buffer_.size() + bytes.size() > kBlock) {
            flush();
        }
        buffer_.append(bytes);
    }
    void flush() {
        std::string_view rest = buffer_;
        while (!rest.empty() && !failed_) {
            const ssize_t written = ::write(fd_, rest.data(), rest.size());
            failed_ = written <= 0;
            rest.remove_prefix(written > 0 ? static_cast<std::size_t>(written) : rest.size());
        }
        buffer_.clear();
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    int fd_;
    bool failed_ = false;
    std::string buffer_;
};

// The end of the JSON value that starts at `at`: brackets counted outside strings.
std::size_t valueEnd(std::string_view text, std::size_t at) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return i + 1;
            }
        }
    }
    return std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_export_sequential BASE_URL INDEX OUTPUT\n");
        return 2;
    }
    const std::string base = argv[1];
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* handle = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string reply;
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    auto post = [&](const std::string& url, const std::string& body, const char* method = nullptr) {
        reply.clear();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        long status = 0;
        const bool sent = curl_easy_perform(handle) == CURLE_OK &&
                          curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
        return sent && status == 200;
    };

    Output out(argv[3]);
    bool ok = out.ok() && post(base + "/" + argv[2] + "/_search?scroll=3m",
                               "{\"size\": 10000, \"query\": {\"match_all\": {}}}");
    std::string scrollId;
    out.write("[");
    bool first = true;
    while (ok) {
        const std::string_view text = reply;
        constexpr std::string_view kIdKey = "\"_scroll_id\":\"";
        if (const std::size_t id = text.find(kIdKey); id != std::string_view::npos) {
            const std::size_t start = id + kIdKey.size();
            scrollId.assign(text.substr(start, text.find('"', start) - start));
        }
        constexpr std::string_view kSourceKey = "\"_source\":";
        std::size_t documents = 0;
        for (std::size_t at = text.find(kSourceKey); at != std::string_view::npos;
             at = text.find(kSourceKey, at)) {
            at += kSourceKey.size();
            const std::size_t end = valueEnd(text, at);
            if (end == std::string_view::npos) {
                ok = false;
                break;
            }
            out.write(first ? std::string_view() : ",");
            out.write(text.substr(at, end - at));
            first = false;
            at = end;
            ++documents;
        }
        if (documents == 0 || !ok) {
            break;
        }
        ok = post(base + "/_search/scroll", "{\"scroll\":\"3m\",\"scroll_id\":\"" + scrollId + "\"}");
    }
    out.write("]");
    out.flush();
    if (!scrollId.empty()) {
        post(base + "/_search/scroll", "{\"scroll_id\":\"" + scrollId + "\"}", "DELETE");
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    curl_global_cleanup();
    if (!ok || !out.ok()) {
        std::fprintf(stderr, "bench_export_sequential: the export failed\n");
        return 1;
    }
    return 0;
}
