/*
 * Shows one shared bubble holding either wrapped text or a widget, and hides it when the pointer
 * or the owner's state calls for it. showText() and showWidget() create the bubble on first use,
 * fill it and pass on to present(), which sizes and places it and puts an event filter on the
 * owner. That filter ends the display through hideTip(), at once or, for an interactive bubble the
 * pointer has left, after a short delay. Hiding keeps the bubble for the next use.
 */
#include "frontend/widgets/ToolTip.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "frontend/shell/Theme.h"
#include "frontend/widgets/feedback/WrappedText.h"

namespace varnel::frontend {

namespace {

constexpr int padding = 8;
constexpr int gap = 6;

// Returns a reference to the pointer, so the show functions can assign the bubble they create; it
// is null until then.
ToolTip*& instance() {
    static ToolTip* tip = nullptr;
    return tip;
}

}  // namespace

ToolTip::ToolTip() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("toolTip"));
    // Taking activation would deactivate the owner's window, and the event filter hides the tip on
    // WindowDeactivate.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(padding, padding - 2, padding, padding - 2);
    label_ = new WrappedText({}, QTextOption::WrapAtWordBoundaryOrAnywhere, this);
    label_->setObjectName(QStringLiteral("toolTipText"));
    layout_->addWidget(label_);
    connect(&Theme::instance(), &Theme::changed, this, &ToolTip::restyle);
    restyle();
}

ToolTip* ToolTip::current() {
    ToolTip* tip = instance();
    // A hidden bubble still exists, so visibility decides whether there is a current one.
    return tip != nullptr && tip->isVisible() ? tip : nullptr;
}

QString ToolTip::text() const {
    return label_->text();
}

void ToolTip::showText(const QString& text, QWidget* owner, const QRect& area, const QPoint& cursor,
                       TipPlacement placement, int maxWidth) {
    // Empty text takes down a tip that is still showing, so callers can pass it for places without
    // a tip.
    if (text.isEmpty() || owner == nullptr) {
        hideTip();
        return;
    }
    if (instance() == nullptr) {
        instance() = new ToolTip();
    }
    ToolTip* tip = instance();
    if (tip->content_) {
        tip->content_->deleteLater();
    }
    tip->label_->setText(text);
    tip->label_->show();
    tip->present(owner, area, cursor, placement, maxWidth, false);
}

void ToolTip::showWidget(QWidget* content, QWidget* owner, const QRect& area, const QPoint& cursor,
                         TipPlacement placement, int maxWidth) {
    if (content == nullptr || owner == nullptr) {
        hideTip();
        return;
    }
    if (instance() == nullptr) {
        instance() = new ToolTip();
    }
    ToolTip* tip = instance();
    // The same widget may be passed again and is kept; a different earlier one is deleted once
    // control returns to the event loop.
    if (tip->content_ && tip->content_ != content) {
        tip->content_->deleteLater();
    }
    tip->label_->setText({});
    // A hidden label takes no space in the layout, leaving the bubble to the content.
    tip->label_->hide();
    content->setParent(tip);
    tip->layout_->addWidget(content);
    // setParent() hides a widget, so it has to be shown explicitly.
    content->show();
    tip->content_ = content;
    tip->present(owner, area, cursor, placement, maxWidth, true);
}

void ToolTip::hideTip() {
    ToolTip* tip = instance();
    if (tip == nullptr) {
        return;
    }
    // owner_ becomes null by itself if the owner is destroyed, and then there is no filter to
    // remove.
    if (tip->owner_) {
        tip->owner_->removeEventFilter(tip);
    }
    tip->owner_ = nullptr;
    tip->hide();
}

void ToolTip::present(QWidget* owner, const QRect& area, const QPoint& cursor, TipPlacement placement,
                      int maxWidth, bool interactive) {
    // The filter moves along with the owner, so one owner at a time is watched; a new area in the
    // same owner just replaces area_.
    if (owner_ != owner) {
        if (owner_) {
            owner_->removeEventFilter(this);
        }
        owner_ = owner;
        owner_->installEventFilter(this);
    }
    area_ = area;
    interactive_ = interactive;
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    setFont(owner->font());
    label_->setFont(owner->font());
    // The padding comes off the limit, with a floor of 40 px: 800 gives 784, while 50 would give
    // 34 and is raised to 40.
    label_->setMaximumWidth(std::max(maxWidth - 2 * padding, 40));
    if (content_) {
        content_->setMaximumWidth(std::max(maxWidth - 2 * padding, 40));
    }
    // Applies the new text, fonts and limits to the layout before its size is read.
    layout_->activate();
    const int width = std::min(layout_->sizeHint().width(), maxWidth);
    const int height =
        layout_->hasHeightForWidth() ? layout_->heightForWidth(width) : layout_->sizeHint().height();
    const QSize size(width, height);

    const QRect anchor(owner->mapToGlobal(area.topLeft()), area.size());
    QPoint at;
    switch (placement) {
        case TipPlacement::Cursor:
            at = cursor + QPoint(2, 18);
            break;
        case TipPlacement::Above:
            // An anchor at (100, 200) sized 60 x 20 and a bubble of 120 x 30 give x = 129 - 60 =
            // 69 and y = 200 - 6 - 30 = 164.
            at = QPoint(anchor.center().x() - size.width() / 2, anchor.top() - gap - size.height());
            break;
        case TipPlacement::Left:
            at = QPoint(anchor.left() - gap - size.width(), anchor.center().y() - size.height() / 2);
            break;
    }
    // Keep the bubble on the screen it belongs to.
    if (const QScreen* screen = QGuiApplication::screenAt(anchor.center()); screen != nullptr) {
        const QRect bounds = screen->availableGeometry();
        // The inner max keeps the clamp's bounds in order; a bubble larger than the screen is
        // aligned to its left or top edge.
        at.setX(std::clamp(at.x(), bounds.left(), std::max(bounds.left(), bounds.right() - size.width())));
        at.setY(std::clamp(at.y(), bounds.top(), std::max(bounds.top(), bounds.bottom() - size.height())));
    }
    setGeometry(QRect(at, size));
    show();
    raise();
    update();
}

// Returns false on each path, so the owner still receives what is watched here.
bool ToolTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != owner_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseMove:
            // The area may be just a part of the owner, such as one cell, so leaving it need not
            // produce a Leave event. Without a pressed button, moves arrive only if the owner has
            // mouse tracking on.
            if (!area_.contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                hideTip();
            }
            break;
        case QEvent::Leave:
            if (interactive_) {
                // The pointer may be on its way into the bubble.
                QTimer::singleShot(150, this, &ToolTip::hideUnlessPointerInside);
            } else {
                hideTip();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            hideTip();
            break;
        default:
            break;
    }
    return false;
}

void ToolTip::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (interactive_) {
        // Gives the pointer the same 150 ms to cross the gap back to the area.
        QTimer::singleShot(150, this, &ToolTip::hideUnlessPointerInside);
    }
}

// Judges by where the pointer is when the timer fires, in global coordinates, against the bubble
// and area as they are then. With the owner gone, the bubble alone counts.
void ToolTip::hideUnlessPointerInside() {
    const QPoint pointer = QCursor::pos();
    const bool onBubble = geometry().contains(pointer);
    const bool onArea = owner_ && QRect(owner_->mapToGlobal(area_.topLeft()), area_.size()).contains(pointer);
    if (!onBubble && !onArea) {
        hideTip();
    }
}

void ToolTip::restyle() {
    label_->setColor(Theme::instance().palette().text);
    update();
}

void ToolTip::paintEvent(QPaintEvent*) {
    const Palette& p = Theme::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    // Inset by half a pixel so the 1 px border falls on whole pixels; the corners outside stay
    // transparent.
    bubble.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(bubble, p.popover);
    painter.setPen(QPen(p.border, 1));
    painter.drawPath(bubble);
}

}  // namespace varnel::frontend
