#include "frontend/views/health/Health.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/helpers/JsonTexts.h"
#include "frontend/helpers/LoadSequence.h"
#include "frontend/helpers/ReplyFailure.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/health/AllocationDrawer.h"
#include "frontend/views/health/HealthFigures.h"
#include "frontend/views/health/ShardTexts.h"
#include "frontend/views/health/UnassignedShards.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/feedback/Toast.h"
#include "frontend/widgets/table/DataTable.h"

namespace varnel::frontend {

namespace {

// Rows carry the figure's key and its value as received; the cells derive the rest.
QList<Column> healthColumns() {
    const auto figureKey = [](const nlohmann::json& row) { return row.value("key", std::string()); };
    return {
        Column{.title = QStringLiteral("健康指标"),
               .key = "key",
               .width = 320,
               .text = [figureKey](const nlohmann::json&,
                                   const nlohmann::json& row) { return healthDescription(figureKey(row)); }},
        Column{
            .title = QStringLiteral("值"),
            .key = "value",
            .width = 240,
            .cell = CellKind::Tag,
            .tipPlacement = TipPlacement::Left,
            .tooltip = [](const nlohmann::json& value, const nlohmann::json&) { return displayText(value); },
            .tagKind = [figureKey](
                           const nlohmann::json& value,
                           const nlohmann::json& row) { return healthTagKind(figureKey(row), value); }},
        Column{.title = QStringLiteral("完整键"), .key = "key", .width = 240},
    };
}

}  // namespace

Health::Health(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("healthView"));

    auto* heading = new HeadingRow(QStringLiteral("健康"), this);
    QPushButton* refresh = heading->addRefreshButton();

    table_ = new DataTable(healthColumns(), this);
    table_->setObjectName(QStringLiteral("healthTable"));
    table_->setPaged(false);
    table_->setStriped(false);
    table_->setGridLines(true);
    overlay_ = new LoadingOverlay(table_);

    shardSection_ = new QWidget(this);
    shardSection_->setObjectName(QStringLiteral("shardSection"));
    watermarks_ = new QLabel(shardSection_);
    watermarks_->setObjectName(QStringLiteral("watermarkSummary"));
    unassigned_ = new UnassignedShards(shardSection_);
    auto* sectionLayout = new QVBoxLayout(shardSection_);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(8);
    sectionLayout->addWidget(unassigned_);
    sectionLayout->addWidget(watermarks_);
    shardSection_->hide();
    shardOverlay_ = new LoadingOverlay(shardSection_);
    drawer_ = new AllocationDrawer(context_.runner, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addWidget(table_);
    layout->addWidget(shardSection_);
    layout->addStretch(1);

    loads_ = new LoadSequence([this](int ticket) { load(ticket); }, this);
    connect(loads_, &LoadSequence::runningChanged, overlay_, &LoadingOverlay::setActive);
    connect(refresh, &QPushButton::clicked, loads_, &LoadSequence::request);
    shardLoads_ = new LoadSequence([this](int ticket) { loadShards(ticket); }, this);
    connect(shardLoads_, &LoadSequence::runningChanged, shardOverlay_, &LoadingOverlay::setActive);
    connect(unassigned_, &UnassignedShards::explainRequested, drawer_, &AllocationDrawer::explain);
    context_.bus->onSelectNode(this, [this](const Connect&) {
        drawer_->reset();
        loads_->request();
    });
    const auto restyle = [this] {
        watermarks_->setStyleSheet(
            QStringLiteral("color: %1;").arg(Theme::instance().palette().textSecondary.name()));
    };
    connect(&Theme::instance(), &Theme::changed, this, restyle);
    restyle();

    loads_->request();
}

void Health::load(int ticket) {
    context_.runner->call("service", "ESService", "GetHealth", nlohmann::json::array(), this,
                          [this, ticket](const bridge::Reply& reply) {
                              if (!loads_->settle(ticket)) {
                                  return;
                              }
                              if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
                                  showToast(this, ToastKind::Error, failure);
                              } else {
                                  showRecord(reply.result.value("result", nlohmann::json()));
                              }
                              Q_EMIT loaded();
                          });
}

void Health::showRecord(const nlohmann::json& record) {
    nlohmann::json rows = nlohmann::json::array();
    nlohmann::json status;
    if (record.is_object()) {
        for (const auto& [key, value] : record.items()) {
            rows.push_back({{"key", key}, {"value", value}});
        }
        status = record.value("status", nlohmann::json());
    }
    table_->setRows(std::move(rows));
    context_.bus->publishChangeTitleType(tagKindName(healthTagKind("status", status)));
    const bool green = status.is_string() && status.get<std::string>() == "green";
    shardSection_->setVisible(!green);
    if (!green) {
        shardLoads_->request();
    } else {
        ++shardTicket_;  // a shard load still running has nothing left to show
    }
}

void Health::loadShards(int ticket) {
    shardTicket_ = ticket;
    context_.runner->call("service", "ESService", "GetShards", nlohmann::json::array(), this,
                          [this, ticket](const bridge::Reply& reply) {
                              if (ticket != shardTicket_) {
                                  shardLoads_->settle(ticket);
                                  return;
                              }
                              if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
                                  showToast(this, ToastKind::Error, failure);
                              } else {
                                  unassigned_->setShards(reply.result.value("results", nlohmann::json()));
                              }
                              loadWatermarks(ticket);
                          });
}

void Health::loadWatermarks(int ticket) {
    context_.runner->call(
        "service", "ESService", "GetDiskWatermarks", nlohmann::json::array(), this,
        [this, ticket](const bridge::Reply& reply) {
            if (!shardLoads_->settle(ticket) || ticket != shardTicket_) {
                return;
            }
            if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
                watermarks_->clear();
                showToast(this, ToastKind::Error, failure);
            } else {
                watermarks_->setText(watermarkSummary(reply.result.value("result", nlohmann::json())));
            }
            Q_EMIT shardsLoaded();
        });
}

}  // namespace varnel::frontend
