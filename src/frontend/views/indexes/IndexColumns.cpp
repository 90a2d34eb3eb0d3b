#include "frontend/views/indexes/IndexColumns.h"

#include "frontend/helpers/ByteSize.h"
#include "frontend/helpers/JsonTexts.h"

namespace varnel::frontend {

TagKind indexStateTagKind(const nlohmann::json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text == "green" || text == "open") {
            return TagKind::Success;
        }
        if (text == "yellow") {
            return TagKind::Warning;
        }
    }
    return TagKind::Error;
}

QList<Column> indexColumns(std::function<QWidget*(const nlohmann::json& row)> actionCell) {
    const auto tagKind = [](const nlohmann::json& value, const nlohmann::json&) {
        return indexStateTagKind(value);
    };
    const auto plain = [](const char* title, const char* key, int width) {
        return Column{.title = QString::fromUtf8(title), .key = key, .width = width, .sort = SortKind::Text};
    };
    return {
        Column{.title = QStringLiteral("索引名"),
               .key = "index",
               .width = 120,
               .resizable = true,
               .sort = SortKind::Text,
               .ellipsis = true,
               .tone = CellTone::Link,
               .clickable = true},
        Column{.title = QStringLiteral("别名"),
               .key = "alias",
               .width = 60,
               .sort = SortKind::Text,
               .ellipsis = true},
        Column{.title = QStringLiteral("健康"),
               .key = "health",
               .width = 60,
               .sort = SortKind::Text,
               .cell = CellKind::Tag,
               .tagKind = tagKind},
        Column{.title = QStringLiteral("状态"),
               .key = "status",
               .width = 40,
               .sort = SortKind::Text,
               .cell = CellKind::Tag,
               .tagKind = tagKind},
        plain("主分片", "pri", 40),
        plain("副本", "rep", 40),
        plain("文档总数", "docs.count", 100),
        plain("未清除的已删文档", "docs.deleted", 100),
        Column{.title = QStringLiteral("占用存储"),
               .key = "store.size",
               .width = 60,
               .sort = SortKind::Numeric,
               // A server that ignores the request for plain byte counts sends sizes such as
               // "88.1kb": those show as they came.
               .text =
                   [](const nlohmann::json& value, const nlohmann::json&) {
                       const QString size = byteSizeText(value, 2);
                       return size.isEmpty() ? displayText(value) : size;
                   }},
        Column{.title = QStringLiteral("操作"),
               .key = "actions",
               .width = 60,
               .cell = CellKind::Widget,
               .widget = std::move(actionCell)},
    };
}

}  // namespace varnel::frontend
