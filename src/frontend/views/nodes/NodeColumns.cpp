#include "frontend/views/nodes/NodeColumns.h"

#include <algorithm>
#include <utility>

#include "frontend/helpers/ByteSize.h"
#include "frontend/helpers/JsonTexts.h"

namespace varnel::frontend {

namespace {

QString member(const nlohmann::json& row, const char* key) {
    if (!row.is_object()) {
        return {};
    }
    const auto it = row.find(key);
    return it == row.end() ? QString() : displayText(*it);
}

bool isMaster(const nlohmann::json& value) {
    return value.is_string() && value.get_ref<const std::string&>() == "*";
}

Column usageColumn(const QString& title, const char* key) {
    return Column{
        .title = title, .key = key, .width = 100, .sort = SortKind::Default, .cell = CellKind::UsageBar};
}

}  // namespace

QString nodeMemorySummary(const nlohmann::json& row) {
    return QStringLiteral("字段: ") + member(row, "fielddataMemory") + QStringLiteral(" | 查询: ") +
           member(row, "queryCacheMemory") + QStringLiteral(" | 请求: ") + member(row, "requestCacheMemory") +
           QStringLiteral(" | 段: ") + member(row, "segmentsMemory");
}

QList<UsageMarker> diskWatermarkMarkers(const nlohmann::json& watermarks, const nlohmann::json& nodeRow) {
    QList<UsageMarker> markers;
    if (!watermarks.is_object()) {
        return markers;
    }
    // 0 when the disk's size is unknown.
    const double total =
        nodeRow.is_object() ? byteCountOf(nodeRow.value("disk.total", nlohmann::json())).value_or(0) : 0;
    for (const auto& [key, kind] : {std::pair{"low", TagKind::Warning}, std::pair{"high", TagKind::Error},
                                    std::pair{"floodStage", TagKind::Error}}) {
        const auto w = watermarks.find(key);
        if (w == watermarks.end() || !w->is_object()) {
            continue;
        }
        const auto used = w->find("usedPercent");
        const auto free = w->find("freeBytes");
        if (used != w->end() && used->is_number()) {
            markers.push_back({used->get<double>(), kind});
        } else if (free != w->end() && free->is_number() && total > 0) {
            markers.push_back({std::max(0.0, 100.0 - 100.0 * free->get<double>() / total), kind});
        }
    }
    return markers;
}

QList<Column> nodeColumns(std::function<QList<UsageMarker>(const nlohmann::json& row)> diskMarkers) {
    Column disk = usageColumn(QStringLiteral("磁盘使用率"), "disk.used_percent");
    if (diskMarkers) {
        disk.usage = [diskMarkers](const nlohmann::json& value, const nlohmann::json& row) {
            return usageAgainst(value, diskMarkers(row));
        };
    }
    return {
        Column{.title = QStringLiteral("IP"),
               .key = "ip",
               .width = 100,
               .resizable = true,
               .sort = SortKind::Default},
        Column{.title = QStringLiteral("名称"),
               .key = "name",
               .width = 100,
               .resizable = true,
               .sort = SortKind::Default},
        Column{.title = QStringLiteral("角色"),
               .key = "node.role",
               .width = 100,
               .sort = SortKind::Default,
               .cell = CellKind::Tag,
               .tagKind = [](const nlohmann::json&, const nlohmann::json&) { return TagKind::Info; }},
        Column{.title = QStringLiteral("主节点"),
               .key = "master",
               .width = 70,
               .sort = SortKind::Default,
               .cell = CellKind::Tag,
               .text =
                   [](const nlohmann::json& value, const nlohmann::json&) {
                       return isMaster(value) ? QStringLiteral("是") : QStringLiteral("否");
                   },
               .tagKind =
                   [](const nlohmann::json& value, const nlohmann::json&) {
                       return isMaster(value) ? TagKind::Success : TagKind::Default;
                   }},
        usageColumn(QStringLiteral("堆使用率"), "heap.percent"),
        usageColumn(QStringLiteral("内存使用率"), "ram.percent"),
        disk,
        usageColumn(QStringLiteral("CPU使用率"), "cpu"),
        Column{.title = QStringLiteral("5m负载"), .key = "load_5m", .width = 60, .sort = SortKind::Default},
        // No node row has a "memory" member: the cell shows the summary, the CSV field stays empty.
        // The summary is the longest text of a row: wide enough for four sizes, and it takes the
        // room the table has left.
        Column{
            .title = QStringLiteral("内存使用"),
            .key = "memory",
            .width = 340,
            .stretch = true,
            .ellipsis = true,
            .tone = CellTone::Secondary,
            .text = [](const nlohmann::json&, const nlohmann::json& row) { return nodeMemorySummary(row); }},
        Column{.title = QStringLiteral("段总数"),
               .key = "segments.count",
               .width = 60,
               .sort = SortKind::Default,
               .ellipsis = true},
    };
}

}  // namespace varnel::frontend
