// Index restore: a dump's definition and documents into a new index.
#include "backend/service/IndexRestore.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "backend/common/StopScope.h"
#include "backend/service/ESService.h"
#include "backend/service/RequestShaping.h"
#include "backend/service/ScrollRequests.h"

namespace varnel {
namespace {

constexpr std::size_t kReportedFailures = 10;
// Batches sent at once.
constexpr std::size_t kInFlight = 3;

struct Tally {
    std::uint64_t indexed = 0;
    std::uint64_t failed = 0;
    nlohmann::json failures = nlohmann::json::array();

    void fail(std::string reason) {
        ++failed;
        if (failures.size() < kReportedFailures) {
            failures.push_back(std::move(reason));
        }
    }
};

// A batch of _bulk pairs and where each pair lies in it, so the ones refused with 429 can be
// sent again on their own.
struct Batch {
    std::string body;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // offset, length

    void add(std::string_view action, std::string_view source) {
        const std::size_t start = body.size();
        body.append(action).append("\n").append(source).append("\n");
        pairs.emplace_back(start, body.size() - start);
    }
    bool empty() const { return pairs.empty(); }
    void clear() {
        body.clear();
        pairs.clear();
    }
};

bool blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::string itemReason(const nlohmann::json& result) {
    std::string reason;
    if (const auto id = result.find("_id"); id != result.end() && id->is_string()) {
        reason = id->get<std::string>() + ": ";
    }
    const auto error = result.find("error");
    if (error != result.end() && error->is_object()) {
        reason += error->value("type", std::string());
        if (const std::string why = error->value("reason", std::string()); !why.empty()) {
            reason += ": " + why;
        }
    } else if (error != result.end() && error->is_string()) {
        reason += error->get<std::string>();
    } else {
        reason += "状态码 " + std::to_string(result.value("status", 0));
    }
    return reason;
}

class RestoreRun {
public:
    RestoreRun(const PageRequest& send, const std::stop_token& stop, const RestoreLimits& limits,
               std::string name)
        : send_(send), stop_(stop), limits_(limits), name_(std::move(name)) {}

    Tally tally;

    std::string run(const std::string& folder) {
        const std::filesystem::path base(folder);
        const std::string definitionPath = (base / "index.json").string();
        std::ifstream definitionFile(definitionPath, std::ios::binary);
        if (!definitionFile) {
            return "读取文件失败: " + definitionPath;
        }
        std::stringstream definition;
        definition << definitionFile.rdbuf();
        if (!nlohmann::json::parse(definition.str(), nullptr, false).is_object()) {
            return "index.json 不是一个 JSON 对象: " + definitionPath;
        }
        const std::string documentsPath = (base / "documents.ndjson").string();
        std::ifstream documents(documentsPath, std::ios::binary);
        if (!documents) {
            return "读取文件失败: " + documentsPath;
        }
        if (name_.empty() || name_.find('/') != std::string::npos) {
            return "索引名称无效: " + name_;
        }
        if (stop_.stop_requested()) {
            return "恢复已停止，未创建索引";
        }
        // The create request itself refuses an existing name, so no check can race it.
        http::HttpOutcome created =
            send_("PUT", "/" + service::escapePathSegment(name_), definition.str(), {});
        if (!created.ok()) {
            return "创建索引失败: " + created.error;
        }
        if (created.reply.status != 200) {
            const std::string reason = refusalReason(created.reply.body);
            if (reason.find("resource_already_exists_exception") != std::string::npos) {
                return "索引 " + name_ + " 已存在：恢复不会合并进或覆盖已有的索引";
            }
            return "创建索引返回状态码 " + std::to_string(created.reply.status) +
                   (reason.empty() ? "" : ": " + reason);
        }
        created_ = true;
        return load(documents);
    }

    // After the index was created: what ended the load, with the index that stays.
    std::string leftBehind(const std::string& why) const {
        if (!created_) {
            return why;
        }
        return why + "；新索引 " + name_ + " 已保留，含 " + std::to_string(tally.indexed) + " 个文档";
    }

private:
    // Reads the pairs into batches on this thread while a few workers send them: at most
    // kInFlight batches wait or travel at once, so memory stays bounded by the batch size.
    std::string load(std::ifstream& documents) {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::deque<Batch> queue;
        bool done = false;
        std::string firstError;
        auto fail = [&](std::string error) {
            const std::scoped_lock hold(mutex);
            if (firstError.empty()) {
                firstError = std::move(error);
            }
            changed.notify_all();
        };
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < kInFlight; ++i) {
            workers.emplace_back([&] {
                StopScope scope(stop_);
                std::string replyBuffer;
                for (;;) {
                    Batch batch;
                    {
                        std::unique_lock hold(mutex);
                        changed.wait(hold, [&] { return !queue.empty() || done || !firstError.empty(); });
                        if (!firstError.empty() || queue.empty()) {
                            return;
                        }
                        batch = std::move(queue.front());
                        queue.pop_front();
                        changed.notify_all();
                    }
                    if (std::string error = send(batch, replyBuffer); !error.empty()) {
                        fail(std::move(error));
                        return;
                    }
                }
            });
        }
        // False when the load is over already.
        auto hand = [&](Batch& batch) {
            std::unique_lock hold(mutex);
            changed.wait(hold, [&] { return queue.size() < kInFlight || !firstError.empty(); });
            if (!firstError.empty()) {
                return false;
            }
            queue.push_back(std::move(batch));
            batch.clear();
            changed.notify_all();
            return true;
        };
        std::string readError = readBatches(documents, hand);
        {
            const std::scoped_lock hold(mutex);
            done = true;
            changed.notify_all();
        }
        workers.clear();  // joins them
        return firstError.empty() ? readError : firstError;
    }

    template <typename Hand>
    std::string readBatches(std::ifstream& documents, Hand& hand) {
        Batch batch;
        std::string action;
        std::string source;
        while (std::getline(documents, action)) {
            if (blank(action)) {
                continue;
            }
            if (!std::getline(documents, source)) {
                return "documents.ndjson 的最后一个动作缺少文档";
            }
            if (!batch.empty() &&
                batch.body.size() + action.size() + source.size() + 2 > limits_.batchBytes) {
                if (!hand(batch)) {
                    return {};
                }
            }
            batch.add(action, source);
        }
        if (documents.bad()) {
            return "读取文件失败: documents.ndjson";
        }
        if (!batch.empty()) {
            hand(batch);
        }
        return {};
    }

    // Sends a batch until no pair of it is refused with 429, or the attempts run out.
    std::string send(Batch& batch, std::string& replyBuffer) {
        std::chrono::milliseconds pause = limits_.firstPause;
        for (int attempt = 1;; ++attempt) {
            if (stop_.stop_requested()) {
                return "恢复已停止";
            }
            http::HttpOutcome sent = send_("POST", "/" + service::escapePathSegment(name_) + "/_bulk",
                                           batch.body, std::move(replyBuffer));
            if (stop_.stop_requested()) {
                return "恢复已停止";
            }
            if (!sent.ok()) {
                return "批量写入失败: " + sent.error;
            }
            Batch refused;
            if (sent.reply.status == 429) {
                refused = std::move(batch);
            } else if (sent.reply.status != 200) {
                const std::string reason = refusalReason(sent.reply.body);
                return "批量写入返回状态码 " + std::to_string(sent.reply.status) +
                       (reason.empty() ? "" : ": " + reason);
            } else if (std::string error = count(sent.reply.body, batch, refused); !error.empty()) {
                return error;
            }
            replyBuffer = std::move(sent.reply.body);
            if (refused.empty()) {
                return {};
            }
            if (attempt >= limits_.attempts) {
                return "集群一再拒绝批量写入（429 请求过多），已放弃 " +
                       std::to_string(refused.pairs.size()) + " 个文档";
            }
            if (!pauseFor(pause)) {
                return "恢复已停止";
            }
            pause *= 2;
            batch = std::move(refused);
        }
    }

    // Counts a _bulk reply's items; the pairs refused with 429 go into refused.
    std::string count(const std::string& body, const Batch& batch, Batch& refused) {
        const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
        const auto items = reply.is_object() ? reply.find("items") : reply.end();
        if (!reply.is_object() || items == reply.end() || !items->is_array() ||
            items->size() != batch.pairs.size()) {
            return "批量写入的回复无法识别";
        }
        const std::scoped_lock hold(tallyMutex_);
        for (std::size_t i = 0; i < items->size(); ++i) {
            const nlohmann::json& item = (*items)[i];
            if (!item.is_object() || item.empty() || !item.begin()->is_object()) {
                return "批量写入的回复无法识别";
            }
            const nlohmann::json& result = *item.begin();
            const int status = result.value("status", 0);
            if (status >= 200 && status < 300) {
                ++tally.indexed;
            } else if (status == 429) {
                const auto [offset, length] = batch.pairs[i];
                const std::string_view pair = std::string_view(batch.body).substr(offset, length);
                const std::size_t split = pair.find('\n');
                refused.add(pair.substr(0, split), pair.substr(split + 1, pair.size() - split - 2));
            } else {
                tally.fail(itemReason(result));
            }
        }
        return {};
    }

    // False when a stop came first.
    bool pauseFor(std::chrono::milliseconds pause) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, stop_, pause, [] { return false; });
    }

    const PageRequest& send_;
    const std::stop_token& stop_;
    const RestoreLimits& limits_;
    std::string name_;
    std::mutex tallyMutex_;
    bool created_ = false;
};

}  // namespace

IndexRestore::IndexRestore(PageRequest send, std::stop_token stop, RestoreLimits limits)
    : send_(std::move(send)), stop_(std::move(stop)), limits_(limits) {}

ResultResp IndexRestore::run(const std::string& folder, const std::string& name) {
    ResultResp reply;
    RestoreRun restore(send_, stop_, limits_, name);
    if (std::string error = restore.run(folder); !error.empty()) {
        reply.err = restore.leftBehind(error);
    }
    reply.result = {{"indexed", restore.tally.indexed},
                    {"failed", restore.tally.failed},
                    {"failures", restore.tally.failures}};
    return reply;
}

ResultResp ESService::RestoreIndex(std::string folder, std::string name) {
    ResultResp reply;
    try {
        const auto current = snapshot();
        if (current->connect.host.empty()) {
            reply.err = kNoCluster;
            return reply;
        }
        // It creates an index and writes documents, nothing of which a protected connection may do.
        if (current->connect.readOnly) {
            reply.err = std::string(kReadOnlyRefusal) + "：不允许从转储恢复索引 " + name +
                        "（受保护的连接不修改集群）";
            return reply;
        }
        IndexRestore restore(
            [this](const std::string& method, const std::string& pathAndQuery, std::string body,
                   std::string replyBuffer) {
                return sendToCurrent(method, pathAndQuery, std::move(body), std::move(replyBuffer));
            },
            currentStopToken());
        return restore.run(folder, name);
    } catch (const std::exception& e) {
        reply.result = nullptr;
        reply.err = std::string("internal error: ") + e.what();
    }
    return reply;
}

}  // namespace varnel
