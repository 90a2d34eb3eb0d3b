/*
 * Lays out a heading row as title, added items and a trailing stretch, and colours it from the
 * theme. The trailing stretch must remain the last layout item, because addWidget() and
 * addStretch() both insert just in front of it. restyle() runs on construction, on theme changes
 * and after a refresh button is made.
 */
#include "frontend/widgets/HeadingRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

HeadingRow::HeadingRow(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("headingRow"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 12, 0, 12);
    layout_->setSpacing(12);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("headingTitle"));
    title_->setMaximumWidth(200);
    layout_->addWidget(title_, 0, Qt::AlignVCenter);
    layout_->addStretch();
    connect(&Theme::instance(), &Theme::changed, this, &HeadingRow::restyle);
    restyle();
}

void HeadingRow::addWidget(QWidget* widget) {
    // Before the trailing stretch, so everything keeps to the left.
    layout_->insertWidget(layout_->count() - 1, widget, 0, Qt::AlignVCenter);
}

// Widgets added later land between this stretch and the trailing one, and the two share the free
// width.
void HeadingRow::addStretch() {
    layout_->insertStretch(layout_->count() - 1);
}

QPushButton* HeadingRow::addRefreshButton() {
    refresh_ = new QPushButton(QStringLiteral("refresh"), this);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    refresh_->setFlat(true);
    refresh_->setCursor(Qt::PointingHandCursor);
    addWidget(refresh_);
    // The constructor's restyle() ran before this button existed, so its icon is set here.
    restyle();
    return refresh_;
}

void HeadingRow::restyle() {
    const Palette& p = Theme::instance().palette();
    QFont font = Theme::instance().textFont();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    if (refresh_ != nullptr) {
        refresh_->setIcon(themedIcon(QStringLiteral("refresh"), p.text));
    }
}

}  // namespace varnel::frontend
