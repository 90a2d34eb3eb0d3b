#include "frontend/views/tasks/TaskColumns.h"

#include <nlohmann/json.hpp>

#include "frontend/helpers/DateTimeText.h"
#include "frontend/helpers/JsonTexts.h"
#include "frontend/helpers/ProtectedConnection.h"
#include "frontend/widgets/BusyButton.h"

namespace varnel::frontend {

namespace {

bool isCancellable(const nlohmann::json& value) {
    return value.is_boolean() && value.get<bool>();
}

Column textColumn(const QString& title, const char* key, int width, bool resizable = false) {
    return Column{
        .title = title, .key = key, .width = width, .resizable = resizable, .sort = SortKind::Default};
}

}  // namespace

QList<Column> taskColumns(std::function<void(const QString& taskId)> terminate,
                          std::function<bool()> isProtected) {
    return {
        textColumn(QStringLiteral("任务id"), "task_id", 80, true),
        // A parent id is short or empty; the start time is a whole date and time.
        textColumn(QStringLiteral("父任务id"), "parent_task_id", 60, true),
        textColumn(QStringLiteral("任务节点"), "node_name", 60),
        textColumn(QStringLiteral("IP"), "node_ip", 60),
        textColumn(QStringLiteral("类型"), "type", 60),
        Column{.title = QStringLiteral("任务行为"),
               .key = "action",
               .width = 120,
               .sort = SortKind::Default,
               .cell = CellKind::Tag,
               .tagKind = [](const nlohmann::json&, const nlohmann::json&) { return TagKind::Info; }},
        Column{
            .title = QStringLiteral("开始时间"),
            .key = "start_time_in_millis",
            .width = 100,
            .sort = SortKind::Default,
            .text = [](const nlohmann::json& value, const nlohmann::json&) { return dateTimeText(value); }},
        textColumn(QStringLiteral("运行时间"), "running_time_in_nanos", 60),
        Column{.title = QStringLiteral("是否可取消"),
               .key = "cancellable",
               .width = 60,
               .sort = SortKind::Default,
               .cell = CellKind::Tag,
               .text =
                   [](const nlohmann::json& value, const nlohmann::json&) {
                       return isCancellable(value) ? QStringLiteral("是") : QStringLiteral("否");
                   },
               .tagKind =
                   [](const nlohmann::json& value, const nlohmann::json&) {
                       return isCancellable(value) ? TagKind::Error : TagKind::Info;
                   }},
        Column{.title = QStringLiteral("操作"),
               .key = "actions",
               .width = 60,
               .cell = CellKind::Widget,
               .widget =
                   [terminate, isProtected](const nlohmann::json& row) {
                       auto* button = new BusyButton(QStringLiteral("终止"), QStringLiteral("trash"));
                       button->setObjectName(QStringLiteral("terminateButton"));
                       button->setSecondary(true);
                       button->setCursor(Qt::PointingHandCursor);
                       const auto cancellable = row.is_object() ? row.find("cancellable") : row.end();
                       const auto id = row.is_object() ? row.find("task_id") : row.end();
                       const QString taskId = id != row.end() ? displayText(*id) : QString();
                       // A row without an id names no task to cancel.
                       const bool blocked = isProtected && isProtected();
                       button->setEnabled(!blocked && cancellable != row.end() &&
                                          isCancellable(*cancellable) && !taskId.isEmpty());
                       if (blocked) {
                           button->setToolTip(protectedActionTip());
                       }
                       QObject::connect(button, &QPushButton::clicked, button,
                                        [terminate, taskId] { terminate(taskId); });
                       return button;
                   }},
    };
}

}  // namespace varnel::frontend
