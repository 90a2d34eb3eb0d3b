// Index export: the pages of a scroll search written to a file as one JSON array of the
// documents' sources, byte for byte as the cluster sent them.
#include "backend/service/IndexExport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "backend/common/StopScope.h"
#include "backend/service/ESService.h"
#include "backend/service/ExportFile.h"
#include "backend/service/RequestShaping.h"
#include "backend/service/ScrollPageReader.h"
#include "backend/service/ScrollRequests.h"

namespace varnel {
namespace {

constexpr const char* kStopped = "导出已停止，文件不完整";
constexpr const char* kInitialStatus = "初始搜索请求返回非 200 状态码";
constexpr std::string_view kMatchAll = "{\"match_all\": {}}";

// The export after the file was created: the first failure's text, or empty. Whatever
// happens, the caller flushes and closes the file and clears the page's scroll id.
std::string exportInto(ExportFile& file, SearchPage& page, const PageRequest& send,
                       const std::stop_token& stop, const std::string& index, const std::string& query) {
    std::string initialBody = "{\"size\": 10000, \"query\": ";
    initialBody += query.empty() ? kMatchAll : std::string_view(query);
    initialBody += '}';
    http::HttpOutcome sent = send("POST", "/" + service::escapePathSegment(index) + "/_search?scroll=3m",
                                  std::move(initialBody), {});
    if (stop.stop_requested()) {
        return kStopped;
    }
    if (!sent.ok()) {
        return "初始搜索请求失败: " + sent.error;
    }
    if (sent.reply.status != 200) {
        const std::string reason = refusalReason(sent.reply.body);
        return reason.empty() ? std::string(kInitialStatus) : kInitialStatus + (": " + reason);
    }
    ScrollPageReader reader;
    page.body = std::move(sent.reply.body);
    if (std::string error = reader.read(page); !error.empty()) {
        return "解析初始响应失败: " + error;
    }
    // A scroll that never ends would fill the disk; past the count the search announced, no
    // page can be right.
    const std::optional<std::uint64_t> announced = page.total;
    std::uint64_t received = 0;
    file.write("[");
    bool wroteDocument = false;
    for (;;) {
        received += page.sources.size();
        if (announced && received > *announced) {
            return "导出已中止：集群返回的文档多于初始响应给出的总数 " + std::to_string(*announced);
        }
        if (page.sources.empty()) {
            file.write("]");
            return file.failure();
        }
        for (std::string_view source : page.sources) {
            if (wroteDocument) {
                file.write(",");
            }
            file.write(source);
            wroteDocument = true;
        }
        file.flush();
        if (file.failed()) {
            return file.failure();
        }
        if (stop.stop_requested()) {
            return kStopped;
        }
        page.sources.clear();
        sent = send("POST", "/_search/scroll", scrollBody(page.scrollId), std::move(page.body));
        // A request cut short by the stop fails with a transport error; the stop is the reason.
        if (stop.stop_requested()) {
            return kStopped;
        }
        if (!sent.ok()) {
            return "滚动请求失败: " + sent.error;
        }
        if (sent.reply.status != 200) {
            return "滚动请求返回非 200 状态码 " + std::to_string(sent.reply.status);
        }
        page.body = std::move(sent.reply.body);
        if (std::string error = reader.read(page); !error.empty()) {
            return "解析滚动响应失败: " + error;
        }
    }
}

}  // namespace

IndexExport::IndexExport(ClusterRequest send, std::stop_token stop)
    : send_([send = std::move(send)](const std::string& method, const std::string& pathAndQuery,
                                     std::string body,
                                     std::string) { return send(method, pathAndQuery, std::move(body)); }),
      stop_(std::move(stop)) {}

IndexExport::IndexExport(PageRequest send, std::stop_token stop)
    : send_(std::move(send)), stop_(std::move(stop)) {}

ResultResp IndexExport::run(const std::string& index, const std::string& query, const std::string& path) {
    ResultResp reply;
    ExportFile file;
    if (std::string error = file.create(path); !error.empty()) {
        reply.err = "创建文件失败: " + error;
        return reply;
    }
    SearchPage page;
    reply.err = exportInto(file, page, send_, stop_, index, query);
    // A failure to flush or close still fails an export that had gone well.
    std::string closing = file.close();
    if (reply.err.empty()) {
        reply.err = std::move(closing);
    }
    clearScroll(send_, page.scrollId);
    return reply;
}

http::HttpOutcome ESService::sendToCurrent(const std::string& method, const std::string& pathAndQuery,
                                           std::string body, std::string replyBuffer) const {
    // Every request takes the connection that is current now, like any operation: a switch
    // during long work sends its remaining requests to the new cluster.
    auto current = snapshot();
    if (current->connect.host.empty() || !current->unusable.empty()) {
        http::HttpOutcome none;
        none.error = current->connect.host.empty() ? kNoCluster : current->unusable;
        return none;
    }
    std::optional<std::string> sentBody;
    if (!body.empty()) {
        sentBody = std::move(body);
    }
    http::HttpRequest request{method, current->connect.host + pathAndQuery, std::move(sentBody), {}};
    request.maxReplyBytes = kMaxExportPageBytes;
    return client_.sendLarge(request, current->settings, std::move(replyBuffer));
}

ResultResp ESService::DownloadESIndex(std::string index, std::string query, std::string path) {
    ResultResp reply;
    try {
        if (auto current = snapshot(); current->connect.host.empty() || !current->unusable.empty()) {
            reply.err = current->connect.host.empty() ? kNoCluster : current->unusable;
            return reply;
        }
        IndexExport exporter(
            [this](const std::string& method, const std::string& pathAndQuery, std::string body,
                   std::string replyBuffer) {
                return sendToCurrent(method, pathAndQuery, std::move(body), std::move(replyBuffer));
            },
            currentStopToken());
        return exporter.run(index, query, path);
    } catch (const std::exception& e) {
        reply.result = nullptr;
        reply.err = std::string("internal error: ") + e.what();
    }
    return reply;
}

}  // namespace varnel
