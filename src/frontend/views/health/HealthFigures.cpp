#include "frontend/views/health/HealthFigures.h"

#include <map>

namespace varnel::frontend {

QString healthDescription(const std::string& key) {
    static const std::map<std::string, QString> descriptions = {
        {"cluster_name", QStringLiteral("集群名称")},
        {"status", QStringLiteral("集群健康状态（绿色、黄色、红色）")},
        {"timed_out", QStringLiteral("请求是否超时")},
        {"number_of_nodes", QStringLiteral("集群中的节点数")},
        {"number_of_data_nodes", QStringLiteral("集群中的数据节点数")},
        {"active_primary_shards", QStringLiteral("活跃的主分片数")},
        {"active_shards", QStringLiteral("活跃的总分片数")},
        {"relocating_shards", QStringLiteral("正在重新定位的分片数")},
        {"initializing_shards", QStringLiteral("正在初始化的分片数")},
        {"unassigned_shards", QStringLiteral("未分配的分片数")},
        {"delayed_unassigned_shards", QStringLiteral("延迟未分配的分片数")},
        {"number_of_pending_tasks", QStringLiteral("等待中的集群级任务数")},
        {"number_of_in_flight_fetch", QStringLiteral("正在进行的分片数据获取数")},
        {"task_max_waiting_in_queue_millis", QStringLiteral("任务在队列中的最长等待时间（毫秒）")},
        {"active_shards_percent_as_number", QStringLiteral("活跃分片百分比")},
    };
    const auto it = descriptions.find(key);
    return it == descriptions.end() ? QStringLiteral("暂无说明") : it->second;
}

TagKind healthTagKind(const std::string& key, const nlohmann::json& value) {
    if (key == "cluster_name") {
        return TagKind::Success;
    }
    if (key == "unassigned_shards" || key == "delayed_unassigned_shards" || key == "initializing_shards") {
        return TagKind::Warning;
    }
    if (key == "timed_out") {
        return value.is_boolean() && value.get<bool>() ? TagKind::Error : TagKind::Success;
    }
    if (key == "status") {
        if (value == "green") {
            return TagKind::Success;
        }
        return value == "yellow" ? TagKind::Warning : TagKind::Error;
    }
    return TagKind::Default;
}

}  // namespace varnel::frontend
