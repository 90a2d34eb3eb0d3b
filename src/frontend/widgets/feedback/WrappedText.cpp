#include "frontend/widgets/feedback/WrappedText.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

namespace varnel::frontend {

namespace {

// Lays the text out at `width` and returns its height; draws it when a painter is given.
qreal layOut(const QString& text, const QFont& font, qreal width, QTextOption::WrapMode mode,
             QPainter* painter = nullptr) {
    QString prepared = text;
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font).leading();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    if (painter != nullptr) {
        layout.draw(painter, QPointF(0, 0));
    }
    return height;
}

}  // namespace

WrappedText::WrappedText(const QString& text, QTextOption::WrapMode mode, QWidget* parent)
    : QWidget(parent), text_(text), mode_(mode) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString WrappedText::text() const {
    return text_;
}

void WrappedText::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

void WrappedText::setColor(const QColor& color) {
    color_ = color;
    update();
}

bool WrappedText::hasHeightForWidth() const {
    return true;
}

int WrappedText::heightForWidth(int width) const {
    return qCeil(layOut(text_, font(), width, mode_));
}

QSize WrappedText::sizeHint() const {
    // As wide as the longest line, within the widget's maximum width.
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const QString& line : text_.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int width = std::min(qCeil(widest) + 1, maximumWidth());
    return {width, heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const {
    const int width = std::min(fontMetrics().averageCharWidth() * 4, maximumWidth());
    return {width, fontMetrics().height()};
}

void WrappedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    painter.setFont(font());
    layOut(text_, font(), width(), mode_, &painter);
}

void WrappedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace varnel::frontend
