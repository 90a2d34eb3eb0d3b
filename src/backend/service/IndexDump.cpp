// Index dump: the definition and the documents of an index, in formats the cluster reads back.
#include "backend/service/IndexDump.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "backend/common/StopScope.h"
#include "backend/service/ESService.h"
#include "backend/service/ExportFile.h"
#include "backend/service/RequestShaping.h"
#include "backend/service/ScrollPageReader.h"
#include "backend/service/ScrollRequests.h"

namespace varnel {
namespace {

constexpr const char* kDumpStopped = "转储已停止，未写入任何文件";
constexpr const char* kPartSuffix = ".part";
// Slices read at once: each holds a page in memory and a connection.
constexpr unsigned kMostSlices = 4;

// Settings, under "index", that belong to one index only. Dotted names are paths.
constexpr std::string_view kIdentitySettings[] = {
    "uuid",
    "creation_date",
    "creation_date_string",
    "provided_name",
    "version",
    "routing.allocation.initial_recovery",
    "resize",
    "shrink",
    "history.uuid",
    "verified_before_close",
    "blocks.read_only_allow_delete",
};

void removePath(nlohmann::json& object, std::string_view path) {
    if (!object.is_object()) {
        return;
    }
    object.erase(std::string(path));  // a flat name
    const std::size_t dot = path.find('.');
    if (dot == std::string_view::npos) {
        return;
    }
    const auto child = object.find(std::string(path.substr(0, dot)));
    if (child != object.end()) {
        removePath(*child, path.substr(dot + 1));
        if (child->is_object() && child->empty()) {
            object.erase(child);
        }
    }
}

// Both files of a dump under their temporary names until the end, then renamed together.
class DumpFiles {
public:
    explicit DumpFiles(const std::string& folder)
        : definition_((std::filesystem::path(folder) / "index.json").string()),
          documents_((std::filesystem::path(folder) / "documents.ndjson").string()) {}
    ~DumpFiles() {
        if (!kept_) {
            std::error_code ignored;
            std::filesystem::remove(definition_ + kPartSuffix, ignored);
            std::filesystem::remove(documents_ + kPartSuffix, ignored);
        }
    }
    DumpFiles(const DumpFiles&) = delete;
    DumpFiles& operator=(const DumpFiles&) = delete;

    const std::string& definition() const { return definition_; }
    const std::string& documents() const { return documents_; }

    // The system's error text, or empty.
    std::string keep() {
        for (const std::string* name : {&definition_, &documents_}) {
            std::error_code error;
            std::filesystem::rename(*name + kPartSuffix, *name, error);
            if (error) {
                return "重命名文件失败: " + *name + ": " + error.message();
            }
        }
        kept_ = true;
        return {};
    }

private:
    std::string definition_;
    std::string documents_;
    bool kept_ = false;
};

// A file written whole: the first failure's text, or empty.
std::string writeWhole(const std::string& path, std::string_view text) {
    ExportFile file;
    if (std::string error = file.create(path); !error.empty()) {
        return "创建文件失败: " + error;
    }
    file.write(text);
    return file.close();
}

class DumpRun {
public:
    DumpRun(const PageRequest& send, const std::stop_token& stop) : send_(send), stop_(stop) {}

    std::string run(const std::string& index, const std::string& folder, std::uint64_t& documents) {
        DumpFiles files(folder);
        if (std::string error = writeDefinition(index, files.definition() + kPartSuffix); !error.empty()) {
            return error;
        }
        ExportFile out;
        if (std::string error = out.create(files.documents() + kPartSuffix); !error.empty()) {
            return "创建文件失败: " + error;
        }
        std::string error = writeSlices(index, out, documents);
        std::string closing = out.close();
        if (error.empty()) {
            error = std::move(closing);
        }
        if (error.empty()) {
            error = files.keep();
        }
        return error;
    }

private:
    std::string writeDefinition(const std::string& index, const std::string& path) {
        http::HttpOutcome sent = send_("GET", "/" + service::escapePathSegment(index), {}, {});
        if (stop_.stop_requested()) {
            return kDumpStopped;
        }
        if (!sent.ok()) {
            return "读取索引定义失败: " + sent.error;
        }
        if (sent.reply.status != 200) {
            const std::string reason = refusalReason(sent.reply.body);
            return "读取索引定义返回状态码 " + std::to_string(sent.reply.status) +
                   (reason.empty() ? "" : ": " + reason);
        }
        const nlohmann::json reply = nlohmann::json::parse(sent.reply.body, nullptr, false);
        if (!reply.is_object() || reply.size() != 1 || !reply.begin()->is_object()) {
            return "读取索引定义失败: 回复不是单个索引的定义";
        }
        const nlohmann::json& found = *reply.begin();
        nlohmann::json definition = nlohmann::json::object();
        definition["settings"] = definitionSettings(found.value("settings", nlohmann::json::object()));
        definition["mappings"] = found.value("mappings", nlohmann::json::object());
        definition["aliases"] = found.value("aliases", nlohmann::json::object());
        shards_ = shardsOf(definition["settings"]);
        return writeWhole(path,
                          definition.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    }

    // Several slices read in parallel, each with a scroll of its own, when the index has more
    // than one shard; each page goes into the file whole, under the lock.
    std::string writeSlices(const std::string& index, ExportFile& out, std::uint64_t& documents) {
        const unsigned slices = shards_;
        std::stop_source abort;
        std::stop_callback forward(stop_, [&abort] { abort.request_stop(); });
        std::mutex lock;
        std::string firstError;
        {
            std::vector<std::jthread> workers;
            for (unsigned slice = 0; slice < slices; ++slice) {
                workers.emplace_back([&, slice] {
                    // Only the caller's stop cuts a transfer short: a request in flight when another
                    // slice failed is answered, so its scroll id is known and cleared.
                    StopScope scope(stop_);
                    SearchPage page;
                    std::uint64_t counted = 0;
                    std::string error =
                        writeSlice(index, slice, slices, abort.get_token(), out, lock, page, counted);
                    clearScroll(send_, page.scrollId);
                    const std::scoped_lock hold(lock);
                    documents += counted;
                    // The first failure is the one to report; the others' stops follow from it.
                    if (!error.empty() && (firstError.empty() || firstError == kDumpStopped)) {
                        firstError = std::move(error);
                    }
                    if (!firstError.empty()) {
                        abort.request_stop();
                    }
                });
            }
        }
        return stop_.stop_requested() ? std::string(kDumpStopped) : firstError;
    }

    std::string writeSlice(const std::string& index, unsigned slice, unsigned slices,
                           const std::stop_token& stop, ExportFile& out, std::mutex& lock, SearchPage& page,
                           std::uint64_t& documents) {
        std::string search = "{\"size\": 10000, ";
        if (slices > 1) {
            search += "\"slice\": {\"id\": " + std::to_string(slice) +
                      ", \"max\": " + std::to_string(slices) + "}, ";
        }
        search += "\"sort\": [\"_doc\"], \"query\": {\"match_all\": {}}}";
        if (stop.stop_requested()) {
            return kDumpStopped;
        }
        http::HttpOutcome sent = send_("POST", "/" + service::escapePathSegment(index) + "/_search?scroll=3m",
                                       std::move(search), {});
        ScrollPageReader reader(true);
        std::optional<std::uint64_t> announced;
        for (bool first = true;; first = false) {
            const char* request = first ? "初始搜索请求" : "滚动请求";
            // A transfer cut short by the stop fails; the stop is the reason.
            if (!sent.ok()) {
                return stop.stop_requested() ? kDumpStopped : std::string(request) + "失败: " + sent.error;
            }
            if (sent.reply.status != 200) {
                const std::string reason = refusalReason(sent.reply.body);
                return std::string(request) + "返回非 200 状态码 " + std::to_string(sent.reply.status) +
                       (reason.empty() ? "" : ": " + reason);
            }
            // Read before any stop is heeded: the reply names the scroll context to clear.
            page.body = std::move(sent.reply.body);
            if (std::string error = reader.read(page); !error.empty()) {
                return std::string("解析") + (first ? "初始" : "滚动") + "响应失败: " + error;
            }
            if (stop.stop_requested()) {
                return kDumpStopped;
            }
            if (first) {
                announced = page.total;
            }
            documents += page.sources.size();
            if (announced && documents > *announced) {
                return "转储已中止：集群返回的文档多于初始响应给出的总数 " + std::to_string(*announced);
            }
            if (page.sources.empty()) {
                return {};
            }
            {
                const std::scoped_lock hold(lock);
                for (std::size_t i = 0; i < page.sources.size(); ++i) {
                    writePair(out, page.ids[i], page.routings[i], page.sources[i]);
                }
                out.flush();
                if (out.failed()) {
                    return out.failure();
                }
            }
            if (stop.stop_requested()) {
                return kDumpStopped;
            }
            page.sources.clear();
            sent = send_("POST", "/_search/scroll", scrollBody(page.scrollId), std::move(page.body));
        }
    }

    // The action names the document and its routing but no index, so the pairs load into
    // whichever index they are posted to.
    static void writePair(ExportFile& out, std::string_view id, std::string_view routing,
                          std::string_view source) {
        out.write("{\"index\":{");
        if (!id.empty()) {
            out.write("\"_id\":");
            out.write(id);
        }
        if (!routing.empty()) {
            out.write(id.empty() ? "\"routing\":" : ",\"routing\":");
            out.write(routing);
        }
        out.write("}}\n");
        out.write(source);
        out.write("\n");
    }

    static unsigned shardsOf(const nlohmann::json& settings) {
        const auto index = settings.find("index");
        const nlohmann::json shards = index != settings.end() && index->is_object()
                                          ? index->value("number_of_shards", nlohmann::json())
                                          : settings.value("index.number_of_shards", nlohmann::json());
        unsigned long count = 1;
        if (shards.is_string()) {
            count = std::strtoul(shards.get<std::string>().c_str(), nullptr, 10);
        } else if (shards.is_number_unsigned()) {
            count = shards.get<unsigned long>();
        }
        return count == 0 ? 1u : static_cast<unsigned>(std::min<unsigned long>(count, kMostSlices));
    }

    const PageRequest& send_;
    const std::stop_token& stop_;
    unsigned shards_ = 1;
};

}  // namespace

nlohmann::json definitionSettings(const nlohmann::json& settings) {
    nlohmann::json kept = settings.is_object() ? settings : nlohmann::json::object();
    for (std::string_view path : kIdentitySettings) {
        if (kept.contains("index")) {
            removePath(kept["index"], path);
        }
        kept.erase("index." + std::string(path));  // flat settings
    }
    return kept;
}

IndexDump::IndexDump(PageRequest send, std::stop_token stop)
    : send_(std::move(send)), stop_(std::move(stop)) {}

ResultResp IndexDump::run(const std::string& index, const std::string& folder) {
    ResultResp reply;
    std::uint64_t documents = 0;
    DumpRun dump(send_, stop_);
    reply.err = dump.run(index, folder, documents);
    if (reply.err.empty()) {
        reply.result = {{"documents", documents}};
    }
    return reply;
}

ResultResp ESService::DumpIndex(std::string index, std::string folder) {
    ResultResp reply;
    try {
        if (snapshot()->connect.host.empty()) {
            reply.err = kNoCluster;
            return reply;
        }
        IndexDump dump(
            [this](const std::string& method, const std::string& pathAndQuery, std::string body,
                   std::string replyBuffer) {
                return sendToCurrent(method, pathAndQuery, std::move(body), std::move(replyBuffer));
            },
            currentStopToken());
        return dump.run(index, folder);
    } catch (const std::exception& e) {
        reply.result = nullptr;
        reply.err = std::string("internal error: ") + e.what();
    }
    return reply;
}

}  // namespace varnel
