#include "frontend/views/indexes/RowActionButton.h"

#include <QMenu>
#include <QPointer>

#include "frontend/helpers/ProtectedConnection.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

QList<RowAction> rowActions(const QString& status) {
    return {
        {QStringLiteral("addDocument"), QStringLiteral("添加文档"), true},
        {QStringLiteral("viewDetails"), QStringLiteral("查看索引构成")},
        {QStringLiteral("viewAlias"), QStringLiteral("别名")},
        {QStringLiteral("viewDocs"), QStringLiteral("查看10条文档")},
        {QStringLiteral("dumpIndex"), QStringLiteral("转储")},
        {QStringLiteral("mergeSegments"), QStringLiteral("段合并"), true},
        {QStringLiteral("deleteIndex"), QStringLiteral("删除索引"), true},
        {QStringLiteral("openCloseIndex"),
         status == QStringLiteral("close") ? QStringLiteral("打开索引") : QStringLiteral("关闭索引"), true},
        {QStringLiteral("refresh"), QStringLiteral("Refresh"), true},
        {QStringLiteral("flush"), QStringLiteral("Flush"), true},
        {QStringLiteral("clearCache"), QStringLiteral("清理缓存"), true},
    };
}

RowActionButton::RowActionButton(const QString& index, const QString& status, bool protectedConnection,
                                 QWidget* parent)
    : QPushButton(QStringLiteral("操作"), parent),
      index_(index),
      status_(status),
      protected_(protectedConnection) {
    setObjectName(QStringLiteral("rowActions"));
    setProperty("index", index);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::clicked, this, &RowActionButton::openMenu);
    connect(&Theme::instance(), &Theme::changed, this, &RowActionButton::restyle);
    restyle();
}

void RowActionButton::openMenu() {
    auto* menu = new QMenu();
    menu->setObjectName(QStringLiteral("rowActionMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    for (const RowAction& action : rowActions(status_)) {
        QAction* entry = menu->addAction(action.label);
        entry->setObjectName(action.key);
        if (protected_ && action.changesCluster) {
            entry->setEnabled(false);
            entry->setToolTip(protectedActionTip());
        }
        connect(entry, &QAction::triggered, this, [this, key = action.key] { Q_EMIT chosen(key); });
    }
    QPointer<QMenu> guard(menu);
    connect(this, &QObject::destroyed, menu, [guard] {
        if (guard) {
            guard->close();
        }
    });
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void RowActionButton::restyle() {
    const Palette& p = Theme::instance().palette();
    setIcon(themedIcon(QStringLiteral("dots-vertical"), p.textSecondary));
    setIconSize(QSize(14, 14));
    // Its own surface and an edge: on a striped row the stripe colour would swallow a fill of
    // the same colour and leave plain text.
    setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 3px; padding: 1px 7px; min-height: 18px; font-weight: bold; }"
                       "QPushButton:hover { background: %4; color: %5; border-color: %6; }")
            .arg(p.surface.name(), p.textSecondary.name(), p.border.name(), p.hover.name(), p.text.name(),
                 p.primary.name()));
}

}  // namespace varnel::frontend
