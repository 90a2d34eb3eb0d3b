#include "frontend/views/health/UnassignedShards.h"

#include <QDateTime>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "frontend/shell/Theme.h"
#include "frontend/views/health/ShardTexts.h"
#include "frontend/widgets/table/DataTable.h"

namespace varnel::frontend {

namespace {

std::string copyText(const nlohmann::json& row, const char* key) {
    auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

UnassignedShards::UnassignedShards(QWidget* parent)
    : QWidget(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("unassignedShards"));
    title_ = new QLabel(QStringLiteral("未分配的分片"), this);
    title_->setObjectName(QStringLiteral("unassignedTitle"));
    none_ = new QLabel(QStringLiteral("没有未分配的分片"), this);
    none_->setObjectName(QStringLiteral("unassignedNone"));
    none_->hide();

    const auto isPrimary = [](const nlohmann::json& row) { return row.value("primary", false); };
    QList<Column> columns = {
        Column{.title = QStringLiteral("索引"),
               .key = "index",
               .width = 200,
               .sort = SortKind::Text,
               .tone = CellTone::Link,
               .clickable = true},
        Column{.title = QStringLiteral("分片"),
               .key = "shard",
               .width = 70,
               .sort = SortKind::Numeric,
               .clickable = true},
        Column{.title = QStringLiteral("类型"),
               .key = "primary",
               .width = 90,
               .sort = SortKind::Default,
               .cell = CellKind::Tag,
               .clickable = true,
               .text =
                   [isPrimary](const nlohmann::json&, const nlohmann::json& row) {
                       return isPrimary(row) ? QStringLiteral("主分片") : QStringLiteral("副本");
                   },
               .tagKind =
                   [isPrimary](const nlohmann::json&, const nlohmann::json& row) {
                       return isPrimary(row) ? TagKind::Error : TagKind::Warning;
                   }},
        Column{.title = QStringLiteral("原因"),
               .key = "unassignedReason",
               .width = 170,
               .sort = SortKind::Text,
               .clickable = true},
        Column{.title = QStringLiteral("说明"),
               .key = "unassignedReason",
               .width = 200,
               .stretch = true,
               .clickable = true,
               .text =
                   [](const nlohmann::json& value, const nlohmann::json&) {
                       return value.is_string() ? unassignedReasonGloss(value.get<std::string>()) : QString();
                   }},
        Column{.title = QStringLiteral("未分配时长"),
               .key = "unassignedAt",
               .width = 110,
               .sort = SortKind::Text,
               .clickable = true,
               .text =
                   [this](const nlohmann::json& value, const nlohmann::json&) {
                       const auto at =
                           value.is_string() ? clusterTimeMillis(value.get<std::string>()) : std::nullopt;
                       return at ? agoText(clock_() - *at) : QString();
                   },
               .tooltip =
                   [](const nlohmann::json& value, const nlohmann::json&) {
                       return value.is_string() ? QString::fromStdString(value.get<std::string>())
                                                : QString();
                   }},
    };
    table_ = new DataTable(std::move(columns), this);
    table_->setObjectName(QStringLiteral("unassignedTable"));
    table_->setPaged(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(title_);
    layout->addWidget(none_);
    layout->addWidget(table_);

    connect(table_, &DataTable::cellClicked, this, [this](int loadedRow, int) {
        const nlohmann::json& rows = table_->rows();
        if (loadedRow < 0 || loadedRow >= static_cast<int>(rows.size())) {
            return;
        }
        const nlohmann::json& row = rows[static_cast<std::size_t>(loadedRow)];
        Q_EMIT explainRequested(QString::fromStdString(copyText(row, "index")), row.value("shard", qint64(0)),
                                row.value("primary", false));
    });
    connect(&Theme::instance(), &Theme::changed, this, &UnassignedShards::restyle);
    restyle();
}

void UnassignedShards::setShards(const nlohmann::json& shards) {
    nlohmann::json rows = nlohmann::json::array();
    if (shards.is_array()) {
        for (const auto& copy : shards) {
            if (copy.is_object() && copyText(copy, "state") == "UNASSIGNED") {
                rows.push_back(copy);
            }
        }
    }
    // Primaries first: a missing primary is what makes the cluster red.
    std::stable_sort(rows.begin(), rows.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a.value("primary", false) && !b.value("primary", false);
    });
    none_->setVisible(rows.empty());
    table_->setVisible(!rows.empty());
    table_->setRows(std::move(rows));
}

void UnassignedShards::setClock(std::function<qint64()> clock) {
    clock_ = std::move(clock);
}

void UnassignedShards::restyle() {
    const Palette& p = Theme::instance().palette();
    title_->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(p.text.name()));
    none_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textSecondary.name()));
}

}  // namespace varnel::frontend
