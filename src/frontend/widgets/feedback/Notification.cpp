#include "frontend/widgets/feedback/Notification.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/feedback/OverlayStack.h"
#include "frontend/widgets/feedback/WrappedText.h"

namespace varnel::frontend {

namespace {

constexpr int kCardWidth = 360;

}  // namespace

Notification::Notification(NotificationOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      icon_(new QLabel(this)),
      title_(new QLabel(options_.title, this)),
      description_(new WrappedText(options_.description, QTextOption::WrapAtWordBoundaryOrAnywhere, this)),
      close_(new QToolButton(this)) {
    setObjectName(QStringLiteral("notification"));
    setProperty("kind", toastKindName(options_.kind));
    setFixedWidth(kCardWidth);
    setMaximumWidth(kCardWidth);
    icon_->setObjectName(QStringLiteral("notificationIcon"));
    icon_->setFixedSize(22, 22);
    title_->setObjectName(QStringLiteral("notificationTitle"));
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    description_->setObjectName(QStringLiteral("notificationDescription"));
    close_->setObjectName(QStringLiteral("notificationClose"));
    close_->setAutoRaise(true);
    close_->setIconSize(QSize(16, 16));
    close_->setFixedSize(22, 22);
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this, &Notification::dismiss);

    auto* top = new QHBoxLayout();
    top->setSpacing(10);
    top->addWidget(icon_, 0, Qt::AlignTop);
    top->addWidget(title_, 1);
    top->addWidget(close_, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 14, 14);
    layout->setSpacing(10);
    layout->addLayout(top);
    auto* body = new QHBoxLayout();
    body->setContentsMargins(32, 0, 0, 0);
    body->addWidget(description_, 1);
    layout->addLayout(body);
    if (!options_.actions.isEmpty()) {
        auto* actions = new QHBoxLayout();
        actions->setSpacing(8);
        actions->addStretch(1);
        for (int i = 0; i < options_.actions.size(); ++i) {
            const NotificationAction& action = options_.actions[i];
            auto* button = new QPushButton(action.text, this);
            button->setObjectName(QStringLiteral("notificationAction%1").arg(i));
            button->setProperty("primary", action.primary);
            button->setCursor(Qt::PointingHandCursor);
            connect(button, &QPushButton::clicked, this, [this, i] {
                // The handler may dismiss the card: copy it first.
                const auto handler = options_.actions[i].onClick;
                if (handler) {
                    handler(*this);
                }
            });
            actions->addWidget(button);
            actionButtons_.append(button);
        }
        layout->addLayout(actions);
    }

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);

    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &Notification::restyle);
}

ToastKind Notification::kind() const {
    return options_.kind;
}

QString Notification::title() const {
    return options_.title;
}

QString Notification::description() const {
    return options_.description;
}

QList<QPushButton*> Notification::actionButtons() const {
    return actionButtons_;
}

void Notification::dismiss() {
    hide();
    deleteLater();
}

void Notification::restyle() {
    const Palette& p = Theme::instance().palette();
    icon_->setPixmap(iconPixmap(toastKindIcon(options_.kind), toastKindColor(options_.kind), 22,
                                devicePixelRatioF(), IconStyle::Filled));
    close_->setIcon(themedIcon(QStringLiteral("x"), p.textSecondary));
    description_->setColor(p.textSecondary);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    update();
}

void Notification::paintEvent(QPaintEvent*) {
    const Palette& p = Theme::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(p.border, 1));
    painter.setBrush(p.popover);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

Notification* showNotification(QWidget* anyWidget, NotificationOptions options) {
    if (anyWidget == nullptr) {
        return nullptr;
    }
    QWidget* window = anyWidget->window();
    auto* card = new Notification(std::move(options), window);
    OverlayStack::of(window, OverlayStack::Placement::BottomRight)->add(card);
    return card;
}

}  // namespace varnel::frontend
