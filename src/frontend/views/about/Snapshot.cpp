#include "frontend/views/about/Snapshot.h"

#include <QLabel>
#include <QVBoxLayout>

#include "frontend/shell/EventBus.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/HeadingRow.h"

namespace varnel::frontend {

Snapshot::Snapshot(const ViewContext& context, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("snapshotView"));
    auto* heading = new HeadingRow(QStringLiteral("快照"), this);
    notice_ = new QLabel(QStringLiteral("开发中……敬请期待"), this);
    notice_->setObjectName(QStringLiteral("snapshotNotice"));
    notice_->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(8);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addWidget(notice_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    context.bus->onSelectNode(this, [](const Connect&) {});
    connect(&Theme::instance(), &Theme::changed, this, &Snapshot::restyle);
    restyle();
}

void Snapshot::restyle() {
    notice_->setStyleSheet(
        QStringLiteral("color: %1;").arg(Theme::instance().palette().textSecondary.name()));
}

}  // namespace varnel::frontend
