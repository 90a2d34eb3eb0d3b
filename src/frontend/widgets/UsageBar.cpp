#include "frontend/widgets/UsageBar.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "frontend/helpers/JsonTexts.h"

namespace varnel::frontend {

namespace {

constexpr int barHeight = 18;
constexpr qreal barRadius = 4;

QColor kindColour(TagKind kind, const Palette& palette) {
    switch (kind) {
        case TagKind::Success:
            return palette.success;
        case TagKind::Warning:
            return palette.warning;
        case TagKind::Error:
            return palette.error;
        case TagKind::Info:
            return palette.info;
        case TagKind::Default:
            break;
    }
    return palette.textSecondary;
}

}  // namespace

Usage usageOf(const nlohmann::json& value) {
    Usage usage;
    if (value.is_null()) {
        usage.percent = 0;
    } else if (value.is_number()) {
        usage.percent = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        usage.percent = QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
        usage.isNumber = ok;
    } else {
        usage.isNumber = false;
    }
    if (!std::isfinite(usage.percent)) {
        usage.isNumber = false;
    }
    if (!usage.isNumber) {
        usage.percent = 0;
        usage.kind = TagKind::Error;
        usage.text = displayText(value);
        return usage;
    }
    usage.kind = usage.percent < 60   ? TagKind::Success
                 : usage.percent < 80 ? TagKind::Warning
                                      : TagKind::Error;
    usage.text = numberText(usage.percent) + QLatin1Char('%');
    return usage;
}

Usage usageAgainst(const nlohmann::json& value, QList<UsageMarker> markers) {
    Usage usage = usageOf(value);
    if (markers.isEmpty() || !usage.isNumber) {
        return usage;
    }
    std::sort(markers.begin(), markers.end(),
              [](const UsageMarker& a, const UsageMarker& b) { return a.percent < b.percent; });
    usage.kind = TagKind::Success;
    for (const UsageMarker& marker : markers) {
        if (usage.percent >= marker.percent) {
            usage.kind = marker.kind;
        }
    }
    usage.markers = std::move(markers);
    return usage;
}

void paintUsageBar(QPainter& painter, const QRect& cell, const Usage& usage, const Palette& palette) {
    const QRectF bar(cell.left(), cell.top() + (cell.height() - barHeight) / 2.0, cell.width(), barHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(bar, barRadius, barRadius);
    if (!usage.isNumber) {
        // Nothing to fill to: the whole track, its edge and the value's own text say "error".
        QColor tint = palette.error;
        tint.setAlpha(40);
        painter.fillPath(track, palette.surface);
        painter.fillPath(track, tint);
        painter.setPen(QPen(palette.error, 1));
        painter.drawPath(track);
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.drawText(bar, Qt::AlignCenter,
                         QFontMetrics(font).elidedText(usage.text, Qt::ElideRight, cell.width() - 4));
        painter.restore();
        return;
    }
    painter.fillPath(track, palette.surfaceAlt);
    painter.setPen(QPen(palette.border, 1));
    painter.drawPath(track);
    const double fraction = std::clamp(usage.percent, 0.0, 100.0) / 100.0;
    if (fraction > 0) {
        painter.setClipPath(track);
        painter.fillRect(QRectF(bar.left(), bar.top(), bar.width() * fraction, bar.height()),
                         kindColour(usage.kind, palette));
        painter.setClipping(false);
    }
    for (const UsageMarker& marker : usage.markers) {
        // On a whole pixel, so the line stays crisp in its own colour.
        const qreal x = std::round(bar.left() + bar.width() * std::clamp(marker.percent, 0.0, 100.0) / 100.0);
        // A marker the fill has passed would vanish in a fill of its own colour.
        painter.setPen(QPen(
            marker.percent <= usage.percent ? palette.textOnPrimary : kindColour(marker.kind, palette), 2));
        painter.drawLine(QPointF(x, bar.top()), QPointF(x, bar.bottom()));
    }
    // The label spans fill and track: each part of it takes the colour that reads on what lies
    // beneath (the on-fill colour on the fill, the text colour on the track).
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const QRectF filled(bar.left(), bar.top(), bar.width() * fraction, bar.height());
    const QRectF empty(filled.right(), bar.top(), bar.width() - filled.width(), bar.height());
    painter.setClipRect(filled);
    painter.setPen(palette.textOnPrimary);
    painter.drawText(bar, Qt::AlignCenter, usage.text);
    painter.setClipRect(empty);
    painter.setPen(palette.text);
    painter.drawText(bar, Qt::AlignCenter, usage.text);
    painter.restore();
}

UsageBar::UsageBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("usageBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    usage_ = usageOf(nullptr);
    connect(&Theme::instance(), &Theme::changed, this, [this] { update(); });
}

void UsageBar::setValue(const nlohmann::json& value) {
    usage_ = usageOf(value);
    setToolTip(usage_.text);
    update();
}

QSize UsageBar::sizeHint() const {
    return {100, barHeight};
}

void UsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    paintUsageBar(painter, rect(), usage_, Theme::instance().palette());
}

}  // namespace varnel::frontend
