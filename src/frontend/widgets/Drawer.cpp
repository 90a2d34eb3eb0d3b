#include "frontend/widgets/Drawer.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int slideMs = 220;

}  // namespace

Drawer::Drawer(QWidget* owner) : QWidget(owner), owner_(owner) {
    setObjectName(QStringLiteral("drawer"));
    hide();

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("drawerPanel"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(panel_);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(24, 14, 16, 14);
    headerLayout->setSpacing(8);
    title_ = new QLabel(header);
    title_->setObjectName(QStringLiteral("drawerTitle"));
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headerLayout->addWidget(title_, 1);
    closeButton_ = new QToolButton(header);
    closeButton_->setObjectName(QStringLiteral("drawerClose"));
    closeButton_->setAutoRaise(true);
    closeButton_->setCursor(Qt::PointingHandCursor);
    closeButton_->setToolTip(QStringLiteral("关闭"));
    connect(closeButton_, &QToolButton::clicked, this, &Drawer::closeDrawer);
    headerLayout->addWidget(closeButton_);
    layout->addWidget(header);

    scroll_ = new QScrollArea(panel_);
    scroll_->setObjectName(QStringLiteral("drawerScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("drawerBody"));
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(24, 16, 24, 16);
    bodyLayout->setSpacing(12);
    scroll_->setWidget(body_);
    layout->addWidget(scroll_, 1);

    footer_ = new QWidget(panel_);
    footer_->setObjectName(QStringLiteral("drawerFooter"));
    footer_->setAttribute(Qt::WA_StyledBackground);
    footerLayout_ = new QHBoxLayout(footer_);
    footerLayout_->setContentsMargins(16, 10, 16, 10);
    footerLayout_->setSpacing(12);
    footerLayout_->addStretch();
    footer_->hide();
    layout->addWidget(footer_);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &Drawer::closeDrawer);

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(slideMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { relayout(value.toReal()); });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (!open_) {
            hide();
        }
    });

    connect(&Theme::instance(), &Theme::changed, this, &Drawer::restyle);
    restyle();
}

void Drawer::setTitle(const QString& title) {
    title_->setText(title);
}

QString Drawer::title() const {
    return title_->text();
}

QVBoxLayout* Drawer::bodyLayout() const {
    return static_cast<QVBoxLayout*>(body_->layout());
}

void Drawer::setBodyWidget(QWidget* widget) {
    while (QLayoutItem* item = bodyLayout()->takeAt(0)) {
        if (item->widget() != nullptr) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    bodyLayout()->addWidget(widget, 1);
}

QPushButton* Drawer::addFooterButton(const QString& text, bool primary) {
    auto* button = new QPushButton(text, footer_);
    if (primary) {
        button->setProperty("primary", true);
    }
    addFooterWidget(button);
    return button;
}

void Drawer::addFooterWidget(QWidget* widget) {
    footerLayout_->addWidget(widget);
    footer_->show();
}

void Drawer::setWidthRatio(qreal ratio) {
    widthRatio_ = std::clamp(ratio, 0.1, 1.0);
    relayout(progress_);
}

void Drawer::openDrawer() {
    QWidget* window = owner_ ? owner_->window() : nullptr;
    if (window == nullptr) {
        return;
    }
    // Cover the whole window, above the content, whatever part of it the owner is.
    if (parentWidget() != window && window != this) {
        setParent(window);
        if (owner_) {
            connect(owner_, &QObject::destroyed, this, &QObject::deleteLater, Qt::UniqueConnection);
        }
    }
    if (host_ != window) {
        if (host_) {
            host_->removeEventFilter(this);
        }
        host_ = window;
        host_->installEventFilter(this);
    }
    const bool wasOpen = open_;
    open_ = true;
    if (!wasOpen) {
        focusBefore_ = QApplication::focusWidget();
    }
    show();
    raise();
    panel_->setFocus(Qt::OtherFocusReason);
    animation_->stop();
    animation_->setStartValue(progress_);
    animation_->setEndValue(1.0);
    animation_->start();
    relayout(progress_);
    if (!wasOpen) {
        Q_EMIT opened();
    }
}

void Drawer::closeDrawer() {
    if (!open_) {
        return;
    }
    open_ = false;
    animation_->stop();
    animation_->setStartValue(progress_);
    animation_->setEndValue(0.0);
    animation_->start();
    if (focusBefore_) {
        focusBefore_->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT closed();
}

void Drawer::relayout(qreal progress) {
    progress_ = progress;
    if (host_) {
        setGeometry(host_->rect());
    }
    const int width = static_cast<int>(std::round(this->width() * widthRatio_));
    const int left = this->width() - static_cast<int>(std::round(width * progress_));
    panel_->setGeometry(left, 0, width, height());
    update();
}

bool Drawer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) {
        relayout(progress_);
    }
    return QWidget::eventFilter(watched, event);
}

void Drawer::mousePressEvent(QMouseEvent* event) {
    if (!panel_->geometry().contains(event->position().toPoint())) {
        closeDrawer();
    }
    event->accept();
}

void Drawer::paintEvent(QPaintEvent*) {
    QColor backdrop = Theme::instance().palette().backdrop;
    backdrop.setAlphaF(backdrop.alphaF() * progress_);
    QPainter(this).fillRect(rect(), backdrop);
}

void Drawer::restyle() {
    const Palette& p = Theme::instance().palette();
    QFont titleFont = Theme::instance().textFont();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    closeButton_->setIcon(themedIcon(QStringLiteral("x"), p.textSecondary));
    panel_->setStyleSheet(QStringLiteral("#drawerPanel { background: %1; }"
                                         "#drawerHeader { border-bottom: 1px solid %2; }"
                                         "#drawerFooter { border-top: 1px solid %2; }"
                                         "#drawerTitle { color: %3; }"
                                         "#drawerScroll, #drawerBody { background: %1; }")
                              .arg(p.surface.name(), p.border.name(), p.text.name()));
    update();
}

}  // namespace varnel::frontend
