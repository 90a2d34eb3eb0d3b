#include "frontend/views/metrics/Core.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/helpers/Flatten.h"
#include "frontend/helpers/LoadSequence.h"
#include "frontend/helpers/ReplyFailure.h"
#include "frontend/shell/EventBus.h"
#include "frontend/views/metrics/MetricDescriptions.h"
#include "frontend/views/metrics/MetricSections.h"
#include "frontend/widgets/CollapsePanel.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/feedback/Toast.h"
#include "frontend/widgets/table/DataTable.h"

namespace varnel::frontend {

namespace {

QList<Column> metricColumns() {
    const auto statKey = [](const nlohmann::json& row) { return row.value("key", std::string()); };
    return {
        Column{
            .title = QStringLiteral("说明"),
            .key = "key",
            .width = 300,
            .tipPlacement = TipPlacement::Above,
            .text = [statKey](const nlohmann::json&,
                              const nlohmann::json& row) { return metricDescription(statKey(row)); },
            .tooltip = [statKey](const nlohmann::json&,
                                 const nlohmann::json& row) { return QString::fromStdString(statKey(row)); }},
        Column{.title = QStringLiteral("值"),
               .key = "value",
               .width = 320,
               .ellipsis = true,
               .text = [](const nlohmann::json& value,
                          const nlohmann::json&) { return metricValueText(value); }},
        Column{.title = QStringLiteral("key"), .key = "key", .width = 300},
    };
}

}  // namespace

Core::Core(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("metricsView"));

    auto* heading = new HeadingRow(QStringLiteral("指标"), this);
    QPushButton* refresh = heading->addRefreshButton();

    auto* sections = new QWidget(this);
    sections->setObjectName(QStringLiteral("metricSections"));
    auto* sectionLayout = new QVBoxLayout(sections);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(0);
    const QList<MetricSection>& table = metricSections();
    for (qsizetype i = 0; i < table.size(); ++i) {
        auto* panel = new CollapsePanel(table[i].title, sections);
        panel->setObjectName(QStringLiteral("metricSection%1").arg(i));
        auto* rows = new DataTable(metricColumns());
        rows->setObjectName(QStringLiteral("metricTable"));
        rows->setPaged(false);
        rows->setStriped(false);
        rows->setGridLines(true);
        panel->setContent(rows);
        sectionLayout->addWidget(panel);
        panels_.append(panel);
        tables_.append(rows);
    }
    overlay_ = new LoadingOverlay(sections);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addWidget(sections);
    layout->addStretch(1);

    loads_ = new LoadSequence([this](int ticket) { load(ticket); }, this);
    connect(loads_, &LoadSequence::runningChanged, overlay_, &LoadingOverlay::setActive);
    connect(refresh, &QPushButton::clicked, loads_, &LoadSequence::request);
    context_.bus->onSelectNode(this, [this](const Connect&) { loads_->request(); });

    loads_->request();
}

void Core::load(int ticket) {
    context_.runner->call("service", "ESService", "GetStats", nlohmann::json::array(), this,
                          [this, ticket](const bridge::Reply& reply) {
                              if (!loads_->settle(ticket)) {
                                  return;
                              }
                              if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
                                  showToast(this, ToastKind::Error, failure);
                              } else {
                                  showStatistics(reply.result.value("result", nlohmann::json()));
                              }
                              Q_EMIT loaded();
                          });
}

void Core::showStatistics(const nlohmann::json& statistics) {
    const FlatEntries flat = flatten(statistics);
    const QList<MetricSection>& sections = metricSections();
    for (qsizetype i = 0; i < sections.size(); ++i) {
        tables_[i]->setRows(metricRows(flat, sections[i]));
    }
}

}  // namespace varnel::frontend
