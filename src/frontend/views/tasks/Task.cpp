#include "frontend/views/tasks/Task.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/helpers/Download.h"
#include "frontend/helpers/JsonTexts.h"
#include "frontend/helpers/ProtectedConnection.h"
#include "frontend/helpers/ReplyFailure.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/tasks/TaskColumns.h"
#include "frontend/widgets/Drawer.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/code/CodeBlock.h"
#include "frontend/widgets/feedback/Toast.h"
#include "frontend/widgets/table/DataTable.h"

namespace varnel::frontend {

namespace {

constexpr int kMaximumTableHeight = 600;

}  // namespace

Task::Task(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("taskView"));

    auto* heading = new HeadingRow(QStringLiteral("Task线程"), this);
    heading->titleLabel()->setFixedWidth(100);
    QPushButton* refresh = heading->addRefreshButton();

    auto* actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("taskActions"));
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 12);
    export_ = new QPushButton(QStringLiteral("导出为csv"), actions);
    export_->setObjectName(QStringLiteral("exportButton"));
    export_->setCursor(Qt::PointingHandCursor);
    actionRow->addWidget(export_);
    actionRow->addStretch(1);

    table_ = new DataTable(taskColumns([this](const QString& taskId) { terminate(taskId); },
                                       [this] { return currentConnectionProtected(context_.bus); }),
                           this);
    table_->setObjectName(QStringLiteral("taskTable"));
    table_->setMaximumTableHeight(kMaximumTableHeight);
    table_->setColumnsFillWidth(true);
    overlay_ = new LoadingOverlay(table_);

    drawer_ = new Drawer(this);
    drawer_->setObjectName(QStringLiteral("resultDrawer"));
    drawer_->setTitle(QStringLiteral("结果"));
    result_ = new CodeBlock(drawer_->body());
    result_->setObjectName(QStringLiteral("resultCode"));
    result_->setLineNumbersVisible(true);
    drawer_->setBodyWidget(result_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addWidget(actions);
    layout->addWidget(table_);
    layout->addStretch(1);

    connect(refresh, &QPushButton::clicked, this, &Task::load);
    connect(export_, &QPushButton::clicked, this, &Task::exportCsv);
    context_.bus->onSelectNode(this, [this](const Connect&) {
        resetForCluster();
        load();
    });
    connect(&Theme::instance(), &Theme::changed, this, &Task::restyle);
    restyle();

    load();
}

void Task::load() {
    const int ticket = ++latestLoad_;
    context_.runner->call(
        "service", "ESService", "GetTasks", nlohmann::json::array(), this,
        [this, ticket](const bridge::Reply& reply) {
            if (ticket != latestLoad_) {
                return;
            }
            QString failure = replyFailure(reply);
            const auto results = failure.isEmpty() ? reply.result.find("results") : reply.result.end();
            if (failure.isEmpty() && (results == reply.result.end() || !results->is_array())) {
                failure = QStringLiteral("服务返回了无法识别的结果");
            }
            if (!failure.isEmpty()) {
                showToast(this, ToastKind::Error, failure);
            } else {
                table_->setRows(*results);
            }
            Q_EMIT loaded();
        });
}

void Task::terminate(const QString& taskId) {
    if (busy_ || currentConnectionProtected(context_.bus)) {
        return;
    }
    setBusy(true);
    const int ticket = ++latestCancel_;
    context_.runner->call(
        "service", "ESService", "CancelTasks", nlohmann::json::array({taskId.toStdString()}), this,
        [this, ticket](const bridge::Reply& reply) {
            if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
                showToast(this, ToastKind::Error, failure);
            } else {
                const auto result = reply.result.find("result");
                result_->setCode(prettyJson(result != reply.result.end() ? *result : nlohmann::json()));
                drawer_->openDrawer();
            }
            if (ticket == latestCancel_) {
                setBusy(false);
            }
            Q_EMIT cancelled();
            load();
        });
}

void Task::resetForCluster() {
    drawer_->closeDrawer();
    result_->setCode(QString());
    ++latestCancel_;
    setBusy(false);
    table_->setRows(nlohmann::json::array());
}

void Task::setBusy(bool busy) {
    busy_ = busy;
    overlay_->setActive(busy);
}

void Task::exportCsv() {
    saveTextAsDownload(this, table_->csvText(), QStringLiteral("任务列表.csv"),
                       QStringLiteral("text/csv;charset=utf-8;"));
}

void Task::restyle() {
    export_->setIcon(themedIcon(QStringLiteral("file-export"), Theme::instance().palette().text));
}

}  // namespace varnel::frontend
