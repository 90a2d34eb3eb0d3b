#include "frontend/views/nodes/NodeColumns.h"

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

QList<Column> nodeColumns() {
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
        usageColumn(QStringLiteral("磁盘使用率"), "disk.used_percent"),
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
