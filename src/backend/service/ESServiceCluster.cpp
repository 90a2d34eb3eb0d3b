// Cluster and node queries: each reply is passed on unchanged, but for the nodes' manager column.
#include "backend/service/ESService.h"
#include "backend/service/ReplyShaping.h"

namespace varnel {
namespace {

constexpr const char* kNodeColumns =
    "ip,name,heap.percent,heap.current,heap.max,ram.percent,ram.current,ram.max,node.role,master,cpu,load_5m,"
    "disk.used_percent,disk.used,disk.total,fielddataMemory,queryCacheMemory,requestCacheMemory,"
    "segmentsMemory,"
    "segments.count";

}  // namespace

ResultResp ESService::GetHealth() {
    Outcome o = send({"GET", "/_cluster/health"});
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::GetStats() {
    Outcome o = send({"GET", "/_cluster/stats?format=json&pretty"});
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::GetClusterSettings() {
    Outcome o = send({"GET", "/_cluster/settings"});
    return {std::move(o.result), std::move(o.err)};
}

ResultsResp ESService::GetNodes() {
    std::string columns = kNodeColumns;
    // OpenSearch names its elected manager column after the role it renamed.
    if (const ResultResp info = GetServerInfo();
        info.result.is_object() && info.result.value("distribution", "") == "opensearch") {
        columns += ",cluster_manager";
    }
    Outcome o =
        send({"GET", "/_cat/nodes?format=json&pretty&h=" + columns, std::nullopt, http::ResultTarget::List});
    service::readClusterManagerAsMaster(o.result);
    return {std::move(o.result), std::move(o.err)};
}

}  // namespace varnel
