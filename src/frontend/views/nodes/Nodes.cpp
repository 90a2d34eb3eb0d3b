#include "frontend/views/nodes/Nodes.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/helpers/Download.h"
#include "frontend/helpers/LoadSequence.h"
#include "frontend/helpers/ReplyFailure.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/nodes/NodeColumns.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/feedback/Toast.h"
#include "frontend/widgets/table/DataTable.h"

namespace varnel::frontend {

namespace {

QString countText(int count) {
    return QStringLiteral("共计%1个").arg(count);
}

}  // namespace

Nodes::Nodes(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("nodesView"));

    auto* heading = new HeadingRow(QStringLiteral("节点"), this);
    QPushButton* refresh = heading->addRefreshButton();
    count_ = new QLabel(countText(0), heading);
    count_->setObjectName(QStringLiteral("nodeCount"));
    heading->addWidget(count_);
    export_ = new QPushButton(QStringLiteral("导出为csv"), heading);
    export_->setObjectName(QStringLiteral("exportButton"));
    export_->setCursor(Qt::PointingHandCursor);
    heading->addWidget(export_);

    table_ = new DataTable(
        nodeColumns([this](const nlohmann::json& row) { return diskWatermarkMarkers(watermarks_, row); }),
        this);
    table_->setObjectName(QStringLiteral("nodeTable"));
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
    connect(export_, &QPushButton::clicked, this, &Nodes::exportCsv);
    context_.bus->onSelectNode(this, [this](const Connect&) { loads_->request(); });
    connect(&Theme::instance(), &Theme::changed, this, &Nodes::restyle);
    restyle();

    loads_->request();
}

void Nodes::load(int ticket) {
    loadTicket_ = ticket;
    // Watermarks first, so the rows arrive with their markers. Without them (a user not
    // allowed to read the settings) the bars keep their plain colours and nobody is told.
    context_.runner->call("service", "ESService", "GetDiskWatermarks", nlohmann::json::array(), this,
                          [this, ticket](const bridge::Reply& reply) {
                              if (ticket != loadTicket_) {
                                  loads_->settle(ticket);
                                  return;
                              }
                              watermarks_ = replyFailure(reply).isEmpty()
                                                ? reply.result.value("result", nlohmann::json())
                                                : nlohmann::json();
                              loadNodes(ticket);
                          });
}

void Nodes::loadNodes(int ticket) {
    context_.runner->call("service", "ESService", "GetNodes", nlohmann::json::array(), this,
                          [this, ticket](const bridge::Reply& reply) {
                              if (!loads_->settle(ticket)) {
                                  return;
                              }
                              if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
                                  showToast(this, ToastKind::Error, failure);
                              } else {
                                  const auto results = reply.result.find("results");
                                  table_->setRows(results != reply.result.end() && results->is_array()
                                                      ? *results
                                                      : nlohmann::json::array());
                                  count_->setText(countText(table_->model()->loadedCount()));
                              }
                              Q_EMIT loaded();
                          });
}

void Nodes::exportCsv() {
    saveTextAsDownload(this, table_->csvText(), QStringLiteral("节点列表.csv"),
                       QStringLiteral("text/csv;charset=utf-8;"));
}

void Nodes::restyle() {
    const Palette& p = Theme::instance().palette();
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textSecondary.name()));
    export_->setIcon(themedIcon(QStringLiteral("file-export"), p.text));
}

}  // namespace varnel::frontend
