#include "frontend/widgets/feedback/Toast.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/feedback/OverlayStack.h"
#include "frontend/widgets/feedback/WrappedText.h"

namespace varnel::frontend {

namespace {

constexpr int kMaxToastWidth = 640;

}  // namespace

QColor toastKindColor(ToastKind kind) {
    const Palette& p = Theme::instance().palette();
    switch (kind) {
        case ToastKind::Success:
            return p.success;
        case ToastKind::Error:
            return p.error;
        case ToastKind::Warning:
            return p.warning;
        case ToastKind::Info:
            break;
    }
    return p.info;
}

QString toastKindIcon(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return QStringLiteral("circle-check");
        case ToastKind::Error:
            return QStringLiteral("alert-circle");
        case ToastKind::Warning:
            return QStringLiteral("alert-triangle");
        case ToastKind::Info:
            break;
    }
    return QStringLiteral("info-circle");
}

QString toastKindName(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success:
            return QStringLiteral("success");
        case ToastKind::Error:
            return QStringLiteral("error");
        case ToastKind::Warning:
            return QStringLiteral("warning");
        case ToastKind::Info:
            break;
    }
    return QStringLiteral("info");
}

ToastMessage::ToastMessage(ToastKind kind, const QString& text, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      message_(new WrappedText(text, QTextOption::WrapAnywhere, this)),
      icon_(new QLabel(this)) {
    setObjectName(QStringLiteral("toast"));
    setProperty("kind", toastKindName(kind));
    // A toast only informs: clicks go through to whatever lies below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMaximumWidth(kMaxToastWidth);
    message_->setObjectName(QStringLiteral("toastText"));
    icon_->setObjectName(QStringLiteral("toastIcon"));
    icon_->setFixedSize(18, 18);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 16, 10);
    layout->setSpacing(8);
    layout->addWidget(icon_, 0, Qt::AlignTop);
    layout->addWidget(message_, 1);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 50));
    setGraphicsEffect(shadow);

    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &ToastMessage::restyle);
}

ToastKind ToastMessage::kind() const {
    return kind_;
}

QString ToastMessage::text() const {
    return message_->text();
}

void ToastMessage::restyle() {
    message_->setColor(Theme::instance().palette().text);
    icon_->setPixmap(
        iconPixmap(toastKindIcon(kind_), toastKindColor(kind_), 18, devicePixelRatioF(), IconStyle::Filled));
    update();
}

void ToastMessage::paintEvent(QPaintEvent*) {
    const Palette& p = Theme::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(p.border, 1));
    painter.setBrush(p.popover);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void showToast(QWidget* anyWidget, ToastKind kind, const QString& text) {
    if (anyWidget == nullptr) {
        return;
    }
    QWidget* window = anyWidget->window();
    auto* toast = new ToastMessage(kind, text, window);
    OverlayStack::of(window, OverlayStack::Placement::TopCenter)->add(toast);
    QTimer::singleShot(kToastLifetimeMs, toast, &QObject::deleteLater);
}

}  // namespace varnel::frontend
