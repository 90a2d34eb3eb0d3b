#include "frontend/widgets/CollapsePanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

CollapsePanel::CollapsePanel(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("collapsePanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("collapseHeader"));
    header_->setAttribute(Qt::WA_StyledBackground);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setFocusPolicy(Qt::TabFocus);
    header_->installEventFilter(this);
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(4, 10, 4, 10);
    headerLayout->setSpacing(6);
    arrow_ = new QLabel(header_);
    arrow_->setFixedSize(16, 16);
    headerLayout->addWidget(arrow_);
    title_ = new QLabel(title, header_);
    title_->setObjectName(QStringLiteral("collapseTitle"));
    headerLayout->addWidget(title_, 1);
    layout->addWidget(header_);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("collapseContent"));
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(26, 0, 4, 12);
    body_->hide();
    layout->addWidget(body_);

    connect(&Theme::instance(), &Theme::changed, this, &CollapsePanel::restyle);
    restyle();
}

QString CollapsePanel::title() const {
    return title_->text();
}

void CollapsePanel::setContent(QWidget* content) {
    if (content_ != nullptr) {
        content_->deleteLater();
    }
    content_ = content;
    bodyLayout_->addWidget(content);
}

void CollapsePanel::setExpanded(bool expanded) {
    if (expanded == expanded_) {
        return;
    }
    expanded_ = expanded;
    body_->setVisible(expanded);
    restyle();
    Q_EMIT toggled(expanded);
}

bool CollapsePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            hovered_ = event->type() == QEvent::Enter;
            restyle();
        }
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            header_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            setExpanded(!expanded_);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                setExpanded(!expanded_);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CollapsePanel::restyle() {
    const Palette& p = Theme::instance().palette();
    arrow_->setPixmap(iconPixmap(expanded_ ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"),
                                 p.textSecondary, 16, devicePixelRatioF()));
    header_->setStyleSheet(QStringLiteral("#collapseHeader { border-top: 1px solid %1; }"
                                          "#collapseTitle { color: %2; }")
                               .arg(p.border.name(), (hovered_ ? p.primary : p.text).name()));
}

}  // namespace varnel::frontend
