/*
 * Draws a translucent busy layer over a widget and swallows input while active. setActive() is the
 * switch: turning it on fits the overlay to its target, raises it, starts the timer and may take
 * the keyboard focus. Each timer tick advances angle_, and paintEvent() draws the picture from
 * angle_ and caption_. An event filter on the target keeps size and stacking right in the
 * meantime.
 */
#include "frontend/widgets/LoadingOverlay.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int spinnerSize = 28;
constexpr int frameMs = 16;

}  // namespace

LoadingOverlay::LoadingOverlay(QWidget* target) : QWidget(target), target_(target) {
    setObjectName(QStringLiteral("loadingOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    hide();
    spin_ = new QTimer(this);
    spin_->setInterval(frameMs);
    connect(spin_, &QTimer::timeout, this, [this] {
        // 6 degrees per 16 ms tick makes 60 ticks a turn, a little under one second.
        angle_ = (angle_ + 6) % 360;
        update();
    });
    // No layout manages the overlay, so it has to follow the target's resizes itself.
    target_->installEventFilter(this);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void LoadingOverlay::setActive(bool active) {
    // A repeated activation would find the overlay itself focused and record it in focusBefore_ in
    // place of the covered control.
    if (active == active_) {
        return;
    }
    active_ = active;
    if (active_) {
        // Resizes are ignored while inactive, so the geometry may be out of date by now.
        setGeometry(target_->rect());
        show();
        raise();
        spin_->start();
        // Keys must not reach the covered controls either.
        QWidget* focus = QApplication::focusWidget();
        // Focus elsewhere in the program is left alone, so typing outside the target goes on
        // undisturbed.
        if (focus != nullptr && target_->isAncestorOf(focus)) {
            focusBefore_ = focus;
            setFocus(Qt::OtherFocusReason);
        }
    } else {
        spin_->stop();
        hide();
        if (focusBefore_ && hasFocus()) {
            focusBefore_->setFocus(Qt::OtherFocusReason);
        }
        focusBefore_ = nullptr;
    }
}

void LoadingOverlay::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

bool LoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_ && active_) {
        if (event->type() == QEvent::Resize) {
            setGeometry(target_->rect());
        } else if (event->type() == QEvent::ChildAdded) {
            // Widgets added while loading (cell widgets of new rows) stay under the overlay.
            QTimer::singleShot(0, this, [this] {
                // ChildAdded arrives while the child is still being set up, hence the wait for the
                // event loop; loading may have ended by then.
                if (active_) {
                    raise();
                }
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LoadingOverlay::paintEvent(QPaintEvent*) {
    const Palette& p = Theme::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor dim = p.surface;
    dim.setAlphaF(0.6);
    painter.fillRect(rect(), dim);

    const QFontMetrics metrics(font());
    // Spinner, 8 px gap and caption are centred as one block. With a 16 px caption the block is 52
    // px, so a target 200 px high gives top = 74; a target lower than the block gives 0.
    const int block = spinnerSize + 8 + metrics.height();
    const int top = std::max(0, (height() - block) / 2);
    const QRectF spinner((width() - spinnerSize) / 2.0, top, spinnerSize, spinnerSize);
    // A soft plate under spinner and caption keeps them readable over busy content.
    const int plateWidth = std::max(spinnerSize, metrics.horizontalAdvance(caption_)) + 32;
    QColor plate = p.surface;
    plate.setAlphaF(0.85);
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(QRectF((width() - plateWidth) / 2.0, top - 12, plateWidth, block + 24), 6, 6);
    painter.setBrush(Qt::NoBrush);
    QColor track = p.primary;
    track.setAlphaF(0.2);
    painter.setPen(QPen(track, 3));
    // Half the 3 px pen width is taken off each side, so the stroke stays inside the spinner
    // square.
    painter.drawEllipse(spinner.adjusted(1.5, 1.5, -1.5, -1.5));
    painter.setPen(QPen(p.primary, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the negated start angle makes
    // the 100 degree arc turn clockwise.
    painter.drawArc(spinner.adjusted(1.5, 1.5, -1.5, -1.5), -angle_ * 16, 100 * 16);
    painter.setPen(p.primary);
    painter.drawText(QRect(0, top + spinnerSize + 8, width(), metrics.height()), Qt::AlignCenter, caption_);
}

// This and the handlers below accept their events because an ignored one would travel on to the
// parent, which is the covered target.
void LoadingOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void LoadingOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void LoadingOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void LoadingOverlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}
void LoadingOverlay::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

}  // namespace varnel::frontend
