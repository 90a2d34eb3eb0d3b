/*
 * Builds a question bubble, places it next to its anchor button and paints its outline with an
 * arrow. A click on the anchor runs popup(), which measures the bubble, chooses the side and
 * stores it in below_; paintEvent() reads below_ to draw the arrow on the matching edge. Either
 * button hides the bubble, and the positive one then emits confirmed(). The same bubble is reused
 * for each opening.
 */
#include "frontend/widgets/PopConfirm.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int arrowHeight = 6;
constexpr int arrowHalfWidth = 7;
constexpr int radius = 4;

}  // namespace

PopConfirm::PopConfirm(QAbstractButton* anchor, const QString& question, const QString& positiveText,
                       const QString& negativeText)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint), anchor_(anchor) {
    setObjectName(QStringLiteral("popConfirm"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    // Room for the arrow is kept at both top and bottom, so the contents need no new layout when
    // the bubble changes sides.
    layout->setContentsMargins(14, 12 + arrowHeight, 14, 12 + arrowHeight);
    layout->setSpacing(12);
    auto* questionRow = new QHBoxLayout;
    questionRow->setSpacing(8);
    icon_ = new QLabel(this);
    icon_->setFixedSize(16, 16);
    questionRow->addWidget(icon_, 0, Qt::AlignTop);
    text_ = new QLabel(question, this);
    text_->setObjectName(QStringLiteral("popConfirmText"));
    text_->setWordWrap(true);
    text_->setMaximumWidth(320);
    questionRow->addWidget(text_, 1);
    layout->addLayout(questionRow);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    negative_ = new QPushButton(negativeText, this);
    negative_->setObjectName(QStringLiteral("popConfirmCancel"));
    positive_ = new QPushButton(positiveText, this);
    positive_->setObjectName(QStringLiteral("popConfirmOk"));
    positive_->setProperty("primary", true);
    // Outside a dialog a push button reacts to Enter when it is marked default; with the focus
    // given in popup(), Enter confirms.
    positive_->setDefault(true);
    buttons->addWidget(negative_);
    buttons->addWidget(positive_);
    layout->addLayout(buttons);

    connect(negative_, &QPushButton::clicked, this, &QWidget::hide);
    connect(positive_, &QPushButton::clicked, this, [this] {
        // Hidden first, so slots of confirmed() run with the popup already closed, even if they
        // open another window.
        hide();
        Q_EMIT confirmed();
    });
    connect(anchor, &QAbstractButton::clicked, this, &PopConfirm::popup);
    connect(&Theme::instance(), &Theme::changed, this, &PopConfirm::restyle);
    restyle();
}

QString PopConfirm::question() const {
    return text_->text();
}

void PopConfirm::popup() {
    if (!anchor_) {
        return;
    }
    // The placement below uses width() and height(), so the size must be settled first.
    adjustSize();
    const QRect button(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    // Centred above the button. A button at (100, 300) sized 80 x 30 has its centre at x = 139, so
    // a 200 x 90 bubble goes to (39, 210).
    QPoint at(button.center().x() - width() / 2, button.top() - height());
    below_ = false;
    if (const QScreen* screen = QGuiApplication::screenAt(button.center()); screen != nullptr) {
        const QRect bounds = screen->availableGeometry();
        // No room above: with the button's top at 50 and the screen's at 0, y would be -40, so the
        // bubble moves to 80, just under the button's last row at 79.
        if (at.y() < bounds.top()) {
            at.setY(button.bottom() + 1);
            below_ = true;
        }
        // std::clamp needs a lower bound no greater than the upper; the inner max ensures that
        // when the bubble is wider than the screen, which then starts at the left edge.
        at.setX(std::clamp(at.x(), bounds.left(), std::max(bounds.left(), bounds.right() - width())));
    }
    move(at);
    show();
    positive_->setFocus(Qt::PopupFocusReason);
    // below_ may have changed while the bubble was already visible, so the arrow is painted again.
    update();
}

void PopConfirm::paintEvent(QPaintEvent*) {
    const Palette& p = Theme::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The body leaves out the arrow's strip on the side facing the button; the half pixels centre
    // the 1 px border on whole pixels.
    const QRectF body = QRectF(rect()).adjusted(0.5, below_ ? arrowHeight + 0.5 : 0.5, -0.5,
                                                below_ ? -0.5 : -arrowHeight - 0.5);
    QPainterPath path;
    path.addRoundedRect(body, radius, radius);
    // The arrow points at the middle of the button, wherever the bubble was pushed to fit.
    qreal tipX = width() / 2.0;
    if (anchor_) {
        tipX = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, 0)).x() - mapToGlobal(QPoint(0, 0)).x();
        // Keeps the whole arrow base on the straight part of the edge, at least 11 px from either
        // side, clear of the rounded corners.
        tipX = std::clamp<qreal>(tipX, radius + arrowHalfWidth, width() - radius - arrowHalfWidth);
    }
    QPainterPath arrow;
    if (below_) {
        // The base reaches 1 px into the body, so that united() merges both shapes into one
        // outline with no line between them.
        arrow.moveTo(tipX - arrowHalfWidth, body.top() + 1);
        arrow.lineTo(tipX, 0.5);
        arrow.lineTo(tipX + arrowHalfWidth, body.top() + 1);
    } else {
        arrow.moveTo(tipX - arrowHalfWidth, body.bottom() - 1);
        arrow.lineTo(tipX, height() - 0.5);
        arrow.lineTo(tipX + arrowHalfWidth, body.bottom() - 1);
    }
    arrow.closeSubpath();
    const QPainterPath bubble = path.united(arrow);
    painter.fillPath(bubble, p.popover);
    painter.setPen(QPen(p.border, 1));
    painter.drawPath(bubble);
}

void PopConfirm::restyle() {
    const Palette& p = Theme::instance().palette();
    icon_->setPixmap(iconPixmap(QStringLiteral("alert-circle"), p.warning, 16, devicePixelRatioF()));
    text_->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    update();
}

}  // namespace varnel::frontend
