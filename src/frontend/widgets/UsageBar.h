#pragma once

#include <QList>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "frontend/shell/Theme.h"
#include "frontend/widgets/feedback/Tag.h"

class QPainter;

namespace varnel::frontend {

// A limit drawn on the bar as a thin line (a disk watermark), in the colour of its kind.
struct UsageMarker {
    double percent = 0;
    TagKind kind = TagKind::Warning;
};

// A percentage as the usage bar shows it: null reads as 0; green below 60, orange from 60 to
// below 80, red from 80 and for a value that is not a number.
struct Usage {
    double percent = 0;  // as read, not clamped
    bool isNumber = true;
    TagKind kind = TagKind::Success;
    QString text;  // "59%", or the value's own text when it is not a number
    QList<UsageMarker> markers;
};

Usage usageOf(const nlohmann::json& value);
// The same against limits of its own: green below every marker, else the kind of the highest
// marker reached; the markers are drawn. Without markers, usageOf.
Usage usageAgainst(const nlohmann::json& value, QList<UsageMarker> markers);

// Draws the bar (18 px high, radius 4, centred vertically in `cell`) in the palette's colours;
// a value that is not a number gets a track tinted, edged and labelled in the error colour.
void paintUsageBar(QPainter& painter, const QRect& cell, const Usage& usage, const Palette& palette);

// The usage bar as a widget of its own, for places outside a table.
class UsageBar : public QWidget {
    Q_OBJECT

public:
    explicit UsageBar(QWidget* parent = nullptr);

    void setValue(const nlohmann::json& value);
    const Usage& usage() const { return usage_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Usage usage_;
};

}  // namespace varnel::frontend
