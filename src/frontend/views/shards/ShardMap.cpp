#include "frontend/views/shards/ShardMap.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/helpers/LoadSequence.h"
#include "frontend/helpers/ReplyFailure.h"
#include "frontend/shell/EventBus.h"
#include "frontend/views/nodes/NodeColumns.h"
#include "frontend/views/shards/ShardMapRows.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/feedback/Toast.h"
#include "frontend/widgets/table/DataTable.h"

namespace varnel::frontend {

namespace {

bool isUnassignedRow(const nlohmann::json& row) {
    return row.value("unassigned", false);
}

}  // namespace

ShardMap::ShardMap(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("shardMapView"));

    auto* heading = new HeadingRow(QStringLiteral("分片"), this);
    QPushButton* refresh = heading->addRefreshButton();
    filter_ = new QLineEdit(heading);
    filter_->setObjectName(QStringLiteral("shardFilter"));
    filter_->setPlaceholderText(QStringLiteral("按索引名过滤"));
    filter_->setClearButtonEnabled(true);
    filter_->setFixedWidth(220);
    heading->addWidget(filter_);

    QList<Column> columns = {
        Column{.title = QStringLiteral("节点"), .key = "name", .width = 130, .sort = SortKind::Text},
        Column{.title = QStringLiteral("角色"),
               .key = "role",
               .width = 110,
               .sort = SortKind::Text,
               .cell = CellKind::Tag,
               .tagKind = [](const nlohmann::json&, const nlohmann::json&) { return TagKind::Info; }},
        Column{.title = QStringLiteral("磁盘使用率"),
               .key = "disk.used_percent",
               .width = 110,
               .sort = SortKind::Numeric,
               .cell = CellKind::UsageBar,
               .usage =
                   [this](const nlohmann::json& value, const nlohmann::json& row) {
                       if (isUnassignedRow(row)) {
                           return Usage{.percent = 0,
                                        .isNumber = true,
                                        .kind = TagKind::Default,
                                        .text = {},
                                        .markers = {}};
                       }
                       return usageAgainst(value, diskWatermarkMarkers(watermarks_, row));
                   }},
        Column{
            .title = QStringLiteral("分片数"), .key = "shardCount", .width = 70, .sort = SortKind::Numeric},
        Column{.title = QStringLiteral("主分片"), .key = "primaries", .width = 70, .sort = SortKind::Numeric},
        Column{.title = QStringLiteral("副本"), .key = "replicas", .width = 70, .sort = SortKind::Numeric},
        Column{.title = QStringLiteral("分片副本"),
               .key = "copies",
               .width = 300,
               .stretch = true,
               .ellipsis = true,
               .tone = CellTone::Secondary},
    };
    table_ = new DataTable(std::move(columns), this);
    table_->setObjectName(QStringLiteral("shardMapTable"));
    table_->setPaged(false);
    overlay_ = new LoadingOverlay(table_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addWidget(table_);
    layout->addStretch(1);

    loads_ = new LoadSequence([this](int ticket) { load(ticket); }, this);
    connect(loads_, &LoadSequence::runningChanged, overlay_, &LoadingOverlay::setActive);
    connect(refresh, &QPushButton::clicked, loads_, &LoadSequence::request);
    connect(filter_, &QLineEdit::textChanged, this, &ShardMap::showRows);
    context_.bus->onSelectNode(this, [this](const Connect&) { loads_->request(); });

    loads_->request();
}

void ShardMap::load(int ticket) {
    loadTicket_ = ticket;
    // Three reads one after the other; a newer load drops the rest of an older one.
    const auto stale = [this, ticket] {
        if (ticket != loadTicket_) {
            loads_->settle(ticket);
            return true;
        }
        return false;
    };
    const auto failed = [this, ticket](const bridge::Reply& reply) {
        const QString failure = replyFailure(reply);
        if (failure.isEmpty()) {
            return false;
        }
        loads_->settle(ticket);
        showToast(this, ToastKind::Error, failure);
        Q_EMIT loaded();
        return true;
    };
    context_.runner->call(
        "service", "ESService", "GetNodes", nlohmann::json::array(), this,
        [this, ticket, stale, failed](const bridge::Reply& nodes) {
            if (stale() || failed(nodes)) {
                return;
            }
            context_.runner->call(
                "service", "ESService", "GetShards", nlohmann::json::array(), this,
                [this, ticket, stale, failed, nodes](const bridge::Reply& shards) {
                    if (stale() || failed(shards)) {
                        return;
                    }
                    context_.runner->call(
                        "service", "ESService", "GetDiskWatermarks", nlohmann::json::array(), this,
                        [this, ticket, nodes, shards](const bridge::Reply& watermarks) {
                            if (!loads_->settle(ticket)) {
                                return;
                            }
                            nodes_ = nodes.result.value("results", nlohmann::json::array());
                            shards_ = shards.result.value("results", nlohmann::json::array());
                            // Without the settings (not allowed to read them) the bars keep their plain
                            // colours.
                            watermarks_ = replyFailure(watermarks).isEmpty()
                                              ? watermarks.result.value("result", nlohmann::json())
                                              : nlohmann::json();
                            showRows();
                            Q_EMIT loaded();
                        });
                });
        });
}

void ShardMap::showRows() {
    table_->setRows(shardMapRows(nodes_, shards_, filter_->text()));
}

}  // namespace varnel::frontend
