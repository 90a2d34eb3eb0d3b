#include "frontend/views/indexes/HoverMenuButton.h"

#include <QMenu>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

HoverMenuButton::HoverMenuButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), menu_(new QMenu(this)) {
    setCursor(Qt::PointingHandCursor);
    setLayoutDirection(Qt::RightToLeft);  // the chevron after the text
    menu_->setLayoutDirection(Qt::LeftToRight);
    connect(this, &QPushButton::clicked, this, &HoverMenuButton::openDropDown);
    connect(&Theme::instance(), &Theme::changed, this, &HoverMenuButton::restyle);
    restyle();
}

void HoverMenuButton::openDropDown() {
    if (!menu_->isVisible() && !menu_->isEmpty()) {
        menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
    }
}

void HoverMenuButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    openDropDown();
}

void HoverMenuButton::restyle() {
    setIcon(themedIcon(QStringLiteral("chevron-down"), Theme::instance().palette().text));
    setIconSize(QSize(14, 14));
}

}  // namespace varnel::frontend
