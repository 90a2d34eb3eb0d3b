/*
 * Paints a checkable button as a sliding switch. QAbstractButton keeps the checked state and
 * handles clicks and keys, so paintEvent() works out the whole picture from the checked, enabled
 * and focus states, the theme and the two icon names. There is no animation: the knob is drawn at
 * one end or the other.
 */
#include "frontend/widgets/Switch.h"

#include <QPainter>

#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"

namespace varnel::frontend {

namespace {

constexpr int trackWidth = 40;
constexpr int trackHeight = 22;
constexpr int knobInset = 2;

}  // namespace

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize Switch::sizeHint() const {
    return {trackWidth, trackHeight};
}

void Switch::paintEvent(QPaintEvent*) {
    const Palette& p = Theme::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred vertically if the widget is higher than the track. The half-pixel offset and the
    // size of 39 x 21 keep the 1 px focus outline within the 40 x 22 area.
    const QRectF track(0.5, (height() - trackHeight) / 2.0 + 0.5, trackWidth - 1, trackHeight - 1);
    QColor fill = isChecked() ? p.primary : p.border;
    if (!isEnabled()) {
        fill.setAlphaF(0.5);
    }
    painter.setPen(hasFocus() ? QPen(p.primaryHover, 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 2 * knobInset;
    // The knob is 21 - 4 = 17 px wide. Off, its left edge is at 0.5 + 2 = 2.5; on, it is at 39.5 -
    // 2 - 17 = 20.5.
    const qreal left = isChecked() ? track.right() - knobInset - knob : track.left() + knobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.textOnPrimary);
    const QRectF knobRect(left, track.top() + knobInset, knob, knob);
    painter.drawEllipse(knobRect);
    if (const QString& icon = isChecked() ? onIcon_ : offIcon_; !icon.isEmpty()) {
        // Leaves 3 px around the icon, which makes it 11 px in the 17 px knob.
        const int size = static_cast<int>(knob) - 6;
        const QColor ink = isChecked() ? p.primary : p.textSecondary;
        painter.drawPixmap(knobRect.center() - QPointF(size / 2.0, size / 2.0),
                           iconPixmap(icon, ink, size, devicePixelRatioF()));
    }
}

void Switch::setIcons(const QString& onIcon, const QString& offIcon) {
    onIcon_ = onIcon;
    offIcon_ = offIcon;
    update();
}

}  // namespace varnel::frontend
