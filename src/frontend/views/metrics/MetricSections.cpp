#include "frontend/views/metrics/MetricSections.h"

#include "backend/common/JsonText.h"
#include "frontend/helpers/JsonTexts.h"

namespace varnel::frontend {

namespace {

// The one-line form of indented JSON: "[", " ", elements joined by ", ", " ", "]". Strings are
// escaped as in JSON and their inner spaces kept; numbers read as in every other cell.
void appendOneLine(QString& out, const nlohmann::json& value) {
    if (value.is_array()) {
        if (value.empty()) {
            out += QStringLiteral("[]");
            return;
        }
        out += QStringLiteral("[ ");
        bool first = true;
        for (const auto& element : value) {
            out += first ? QString() : QStringLiteral(", ");
            first = false;
            appendOneLine(out, element);
        }
        out += QStringLiteral(" ]");
    } else if (value.is_object()) {
        if (value.empty()) {
            out += QStringLiteral("{}");
            return;
        }
        out += QStringLiteral("{ ");
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            out += first ? QString() : QStringLiteral(", ");
            first = false;
            out += QString::fromStdString(jsonText(nlohmann::json(key))) + QStringLiteral(": ");
            appendOneLine(out, member);
        }
        out += QStringLiteral(" }");
    } else if (value.is_string()) {
        out += QString::fromStdString(jsonText(value));
    } else if (value.is_null()) {
        out += QStringLiteral("null");
    } else {
        out += displayText(value);
    }
}

}  // namespace

const QList<MetricSection>& metricSections() {
    static const QList<MetricSection> sections = {
        {QStringLiteral("节点"), "node"},    {QStringLiteral("内存"), "memory"},
        {QStringLiteral("索引"), "indices"}, {QStringLiteral("文档"), "doc"},
        {QStringLiteral("分片"), "shard"},   {QStringLiteral("存储"), "store"},
    };
    return sections;
}

nlohmann::json metricRows(const FlatEntries& statistics, const MetricSection& section) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& [key, value] : statistics) {
        if (key.find(section.selects) != std::string::npos) {
            rows.push_back({{"key", key}, {"value", value}});
        }
    }
    return rows;
}

QString metricValueText(const nlohmann::json& value) {
    if (!value.is_array() && !value.is_object()) {
        return displayText(value);
    }
    QString out;
    appendOneLine(out, value);
    return out;
}

}  // namespace varnel::frontend
