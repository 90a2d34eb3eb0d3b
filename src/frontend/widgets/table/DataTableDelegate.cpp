#include "frontend/widgets/table/DataTableDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "frontend/shell/Theme.h"
#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/UsageBar.h"
#include "frontend/widgets/table/JsonTableModel.h"

namespace varnel::frontend {

namespace {

constexpr int tagPadding = 7;
constexpr int checkSize = 16;

QColor withAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

QColor toneColour(CellTone tone, const Palette& p) {
    switch (tone) {
        case CellTone::Secondary:
            return p.textSecondary;
        case CellTone::Link:
            return p.info;
        case CellTone::Normal:
            break;
    }
    return p.text;
}

QRect contentRect(const QRect& cell) {
    return cell.adjusted(DataTableDelegate::cellPadding, 0, -DataTableDelegate::cellPadding, 0);
}

}  // namespace

void paintTag(QPainter& painter, const QRect& cell, const QString& text, int tagKind,
              Qt::Alignment alignment) {
    const Theme& theme = Theme::instance();
    const Palette& p = theme.palette();
    const bool light = theme.name() == ThemeName::Light;
    const auto kind = static_cast<TagKind>(tagKind);
    const QColor colour = Tag::kindColor(kind);
    QColor background;
    QColor border;
    if (kind == TagKind::Default) {
        background = light ? p.surfaceAlt : withAlpha(p.text, 20);
        border = withAlpha(p.text, light ? 40 : 60);
    } else {
        background = withAlpha(colour, light ? 26 : 40);
        border = withAlpha(colour, light ? 77 : 90);
    }
    const QFontMetrics metrics(painter.font());
    const int height = metrics.height() + 4;
    const int maxTextWidth = std::max(cell.width() - 2 * tagPadding, 0);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, maxTextWidth);
    const int width = std::min(metrics.horizontalAdvance(shown) + 2 * tagPadding, cell.width());
    int left = cell.left();
    if (alignment & Qt::AlignHCenter) {
        left = cell.left() + (cell.width() - width) / 2;
    } else if (alignment & Qt::AlignRight) {
        left = cell.right() - width + 1;
    }
    const QRectF pill(left + 0.5, cell.top() + (cell.height() - height) / 2 + 0.5, width - 1, height - 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(pill, 3, 3);
    painter.fillPath(path, background);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
    painter.setPen(colour);
    painter.drawText(pill, Qt::AlignCenter, shown);
    painter.restore();
}

void paintCheckBox(QPainter& painter, const QRect& cell, Qt::CheckState state) {
    const Palette& p = Theme::instance().palette();
    const QRectF box(cell.left() + (cell.width() - checkSize) / 2 + 0.5,
                     cell.top() + (cell.height() - checkSize) / 2 + 0.5, checkSize - 1, checkSize - 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, 3, 3);
    if (state == Qt::Unchecked) {
        painter.fillPath(path, p.surface);
        // Mixed from text and surface so the empty box reads in both themes.
        QColor edge = p.text;
        edge.setAlphaF(0.35);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(path);
    } else {
        painter.fillPath(path, p.primary);
        painter.setPen(QPen(p.textOnPrimary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (state == Qt::Checked) {
            const QPointF o = box.topLeft();
            painter.drawPolyline(
                QPolygonF{o + QPointF(3.5, 7.8), o + QPointF(6.5, 10.8), o + QPointF(11.8, 4.5)});
        } else {
            painter.drawLine(QPointF(box.left() + 4, box.center().y()),
                             QPointF(box.right() - 4, box.center().y()));
        }
    }
    painter.restore();
}

DataTableDelegate::DataTableDelegate(JsonTableModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

void DataTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const Palette& p = Theme::instance().palette();
    const QRect cell = option.rect;
    QColor background = p.surface;
    if (index.row() == hoveredRow_) {
        background = p.hover;
    } else if (striped_ && index.row() % 2 == 1) {
        background = p.surfaceAlt;
    }
    painter->fillRect(cell, background);
    painter->setPen(p.border);
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    if (gridLines_ && index.column() + 1 < index.model()->columnCount()) {
        painter->drawLine(cell.topRight(), cell.bottomRight());
    }

    if (model_->columnIndex(index.column()) < 0) {
        paintCheckBox(*painter, cell, index.data(Qt::CheckStateRole).value<Qt::CheckState>());
        return;
    }
    const auto kind = static_cast<CellKind>(index.data(JsonTableModel::CellKindRole).toInt());
    const auto alignment = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    const QRect content = contentRect(cell);
    painter->setFont(option.font);
    switch (kind) {
        case CellKind::Widget:
            break;
        case CellKind::UsageBar:
            paintUsageBar(*painter, content, model_->usage(index), p);
            break;
        case CellKind::Tag: {
            const QString text = model_->cellText(index);
            if (!text.isEmpty()) {
                paintTag(*painter, content, text, index.data(JsonTableModel::TagKindRole).toInt(), alignment);
            }
            break;
        }
        case CellKind::Text: {
            const QString text = model_->cellText(index);
            const auto tone = static_cast<CellTone>(index.data(JsonTableModel::ToneRole).toInt());
            painter->setPen(toneColour(tone, p));
            // One line: a line break inside a value must not spill into the next row.
            QString line = text;
            line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            painter->drawText(content, int(alignment) | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(line, Qt::ElideRight, content.width()));
            break;
        }
    }
}

QSize DataTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(option.fontMetrics.height() + 16);
    return size;
}

bool DataTableDelegate::isElided(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto kind = static_cast<CellKind>(index.data(JsonTableModel::CellKindRole).toInt());
    if (kind != CellKind::Text && kind != CellKind::Tag) {
        return false;
    }
    const int room = contentRect(option.rect).width() - (kind == CellKind::Tag ? 2 * tagPadding : 0);
    QString line = model_->cellText(index);
    return line.contains(QLatin1Char('\n')) || option.fontMetrics.horizontalAdvance(line) > room;
}

bool DataTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (model_->columnIndex(index.column()) >= 0) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        const auto state = index.data(Qt::CheckStateRole).value<Qt::CheckState>();
        model->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    // Swallow presses and double clicks too, so a quick second click does not toggle back.
    return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
}

bool DataTableDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const int column = model_->columnIndex(index.column());
    QString tip = index.data(Qt::ToolTipRole).toString();
    if (tip.isEmpty() && isElided(option, index)) {
        tip = model_->cellText(index);
    }
    if (tip.isEmpty() || column < 0) {
        ToolTip::hideTip();
        return true;
    }
    ToolTip::showText(tip, view->viewport(), option.rect, event->globalPos(),
                      model_->columns()[column].tipPlacement);
    return true;
}

}  // namespace varnel::frontend
