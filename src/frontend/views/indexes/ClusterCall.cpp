#include "frontend/views/indexes/ClusterCall.h"

#include "backend/bridge/AsyncRunner.h"

namespace varnel::frontend {

namespace {

ClusterReply toClusterReply(const bridge::Reply& reply) {
    ClusterReply out;
    if (!reply.ok()) {
        out.error = QString::fromStdString(*reply.error);
        if (out.error.isEmpty()) {
            out.error = QStringLiteral("调用失败");
        }
        return out;
    }
    const nlohmann::json& record = reply.result;
    if (!record.is_object()) {
        out.error = QStringLiteral("服务返回了无法识别的结果");
        return out;
    }
    if (const auto err = record.find("err");
        err != record.end() && err->is_string() && !err->get_ref<const std::string&>().empty()) {
        out.error = QString::fromStdString(err->get_ref<const std::string&>());
        return out;
    }
    if (const auto results = record.find("results"); results != record.end()) {
        out.value = *results;
    } else if (const auto result = record.find("result"); result != record.end()) {
        out.value = *result;
    }
    return out;
}

}  // namespace

void callCluster(bridge::AsyncRunner* runner, const std::string& operation, nlohmann::json args,
                 QObject* context, std::function<void(ClusterReply)> done) {
    runner->call("service", "ESService", operation, std::move(args), context,
                 [done = std::move(done)](const bridge::Reply& reply) { done(toClusterReply(reply)); });
}

}  // namespace varnel::frontend
