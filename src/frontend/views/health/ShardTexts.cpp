#include "frontend/views/health/ShardTexts.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace varnel::frontend {

QString unassignedReasonGloss(const std::string& reason) {
    static const std::map<std::string, const char*> kGlosses = {
        {"INDEX_CREATED", "索引刚创建，分片尚未分配"},
        {"CLUSTER_RECOVERED", "集群完全重启后恢复中"},
        {"INDEX_REOPENED", "索引重新打开"},
        {"DANGLING_INDEX_IMPORTED", "导入了悬空索引"},
        {"NEW_INDEX_RESTORED", "从快照恢复为新索引"},
        {"EXISTING_INDEX_RESTORED", "从快照恢复到已关闭的索引"},
        {"REPLICA_ADDED", "增加了副本数"},
        {"ALLOCATION_FAILED", "分配失败"},
        {"NODE_LEFT", "所在节点离开了集群"},
        {"NODE_RESTARTING", "所在节点正在重启"},
        {"REROUTE_CANCELLED", "重新路由被取消"},
        {"REINITIALIZED", "分片重新初始化"},
        {"REALLOCATED_REPLICA", "副本被移到更合适的节点"},
        {"PRIMARY_FAILED", "主分片失败，副本随之失效"},
        {"FORCED_EMPTY_PRIMARY", "强制分配了空的主分片"},
        {"MANUAL_ALLOCATION", "手动分配"},
        {"INDEX_CLOSED", "索引已关闭"},
    };
    auto it = kGlosses.find(reason);
    return it == kGlosses.end() ? QString() : QString::fromUtf8(it->second);
}

namespace {

std::string lowercaseDecision(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

QString allocationDecisionText(const std::string& decision) {
    static const std::map<std::string, const char*> kGlosses = {
        {"yes", "可以分配"},
        {"no", "不允许分配"},
        {"throttled", "暂时受限"},
        {"throttle", "暂时受限"},
        {"awaiting_info", "等待集群信息"},
        {"worse_balance", "会使均衡变差"},
        {"allocation_delayed", "延迟分配中"},
        {"no_valid_shard_copy", "集群中没有此分片的有效数据副本"},
        {"no_attempt", "尚未尝试分配"},
    };
    auto it = kGlosses.find(lowercaseDecision(decision));
    if (it == kGlosses.end()) {
        return QString::fromStdString(decision);
    }
    return QString::fromStdString(decision) + QStringLiteral("（") + QString::fromUtf8(it->second) +
           QStringLiteral("）");
}

TagKind allocationDecisionKind(const std::string& decision) {
    const std::string d = lowercaseDecision(decision);
    if (d == "yes") {
        return TagKind::Success;
    }
    if (d == "throttled" || d == "throttle" || d == "awaiting_info" || d == "worse_balance" ||
        d == "allocation_delayed" || d == "no_attempt") {
        return TagKind::Warning;
    }
    return d.empty() ? TagKind::Default : TagKind::Error;
}

std::optional<qint64> clusterTimeMillis(const std::string& text) {
    const QDateTime at = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!at.isValid()) {
        return std::nullopt;
    }
    return at.toMSecsSinceEpoch();
}

QString watermarkSummary(const nlohmann::json& watermarks) {
    if (!watermarks.is_object()) {
        return {};
    }
    QStringList parts;
    for (const auto& [key, title] :
         {std::pair{"low", "低水位"}, std::pair{"high", "高水位"}, std::pair{"floodStage", "洪泛水位"}}) {
        const auto w = watermarks.find(key);
        if (w == watermarks.end() || !w->is_object()) {
            continue;
        }
        const QString value = QString::fromStdString(w->value("value", std::string()));
        const std::string kind = w->value("kind", std::string());
        QString shown = value;
        if (kind == "percent" && w->contains("usedPercent") && (*w)["usedPercent"].is_number()) {
            shown = QStringLiteral("%1%").arg((*w)["usedPercent"].get<double>());
        } else if (kind == "free") {
            shown = QStringLiteral("剩余空间低于 %1").arg(value);
        } else if (kind != "percent") {
            shown = QStringLiteral("%1（无法识别）").arg(value);
        }
        parts << QString::fromUtf8(title) + QStringLiteral(" ") + shown;
    }
    return parts.isEmpty() ? QString() : QStringLiteral("磁盘水位线：") + parts.join(QStringLiteral(" · "));
}

QString agoText(qint64 elapsedMillis) {
    const qint64 seconds = std::max<qint64>(elapsedMillis / 1000, 0);
    if (seconds < 60) {
        return QStringLiteral("%1 秒前").arg(seconds);
    }
    if (seconds < 3600) {
        return QStringLiteral("%1 分钟前").arg(seconds / 60);
    }
    if (seconds < 86400) {
        return QStringLiteral("%1 小时前").arg(seconds / 3600);
    }
    return QStringLiteral("%1 天前").arg(seconds / 86400);
}

}  // namespace varnel::frontend
