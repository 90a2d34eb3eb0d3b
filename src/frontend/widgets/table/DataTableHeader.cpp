#include "frontend/widgets/table/DataTableHeader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "frontend/shell/Theme.h"
#include "frontend/widgets/table/DataTableDelegate.h"
#include "frontend/widgets/table/JsonTableModel.h"

namespace varnel::frontend {

namespace {

constexpr int arrowWidth = 8;
constexpr int arrowGap = 4;

void paintArrow(QPainter& painter, const QPointF& tip, bool up, const QColor& colour) {
    const qreal half = arrowWidth / 2.0;
    const qreal height = 4.5;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(tip + QPointF(-half, up ? height : -height));
    path.lineTo(tip + QPointF(half, up ? height : -height));
    path.closeSubpath();
    painter.fillPath(path, colour);
}

}  // namespace

DataTableHeader::DataTableHeader(JsonTableModel* model, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(model) {
    setObjectName(QStringLiteral("dataTableHeader"));
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setMouseTracking(true);
    connect(this, &QHeaderView::sectionClicked, this, &DataTableHeader::onSectionClicked);
    // The header box follows the ticks of the rows on view.
    connect(model_, &JsonTableModel::checkedKeysChanged, viewport(), qOverload<>(&QWidget::update));
    connect(model_, &JsonTableModel::modelReset, viewport(), qOverload<>(&QWidget::update));
}

QSize DataTableHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(fontMetrics().height() + 18);
    return size;
}

QFont DataTableHeader::titleFont() const {
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    return bold;
}

int DataTableHeader::titleWidth(int column) const {
    const Column& spec = model_->columns()[column];
    const int arrows = spec.sort != SortKind::None ? arrowWidth + arrowGap : 0;
    return QFontMetrics(titleFont()).horizontalAdvance(spec.title) + 2 * DataTableDelegate::cellPadding +
           arrows + 1;
}

bool DataTableHeader::isSortable(int logicalIndex) const {
    const int column = model_->columnIndex(logicalIndex);
    return column >= 0 && column < model_->columns().size() &&
           model_->columns()[column].sort != SortKind::None;
}

void DataTableHeader::onSectionClicked(int logicalIndex) {
    const int column = model_->columnIndex(logicalIndex);
    if (column < 0) {
        model_->setPageChecked(model_->pageCheckState() != Qt::Checked);
        return;
    }
    model_->cycleSort(column);
}

void DataTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const Palette& p = Theme::instance().palette();
    painter->save();
    painter->fillRect(rect, p.surfaceAlt);
    painter->setPen(p.border);
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    const int column = model_->columnIndex(logicalIndex);
    if (column < 0) {
        paintCheckBox(*painter, rect, model_->pageCheckState());
        painter->restore();
        return;
    }
    // A thin separator between titles, as the cells have none unless the grid is on.
    if (logicalIndex + 1 < count()) {
        const int inset = rect.height() / 4;
        painter->drawLine(QPoint(rect.right(), rect.top() + inset),
                          QPoint(rect.right(), rect.bottom() - inset));
    }
    const Column& spec = model_->columns()[column];
    QRect content = rect.adjusted(DataTableDelegate::cellPadding, 0, -DataTableDelegate::cellPadding, 0);
    const bool sortable = spec.sort != SortKind::None;
    if (sortable) {
        content.setRight(content.right() - arrowWidth - arrowGap);
    }
    const QFont font = titleFont();
    painter->setFont(font);
    painter->setPen(p.text);
    const QString title = QFontMetrics(font).elidedText(spec.title, Qt::ElideRight, content.width());
    painter->drawText(content, int(spec.alignment) | Qt::TextSingleLine, title);
    if (sortable) {
        const bool active = model_->sortColumn() == column;
        const QColor idle = p.textDisabled;
        const qreal x = content.right() + arrowGap + arrowWidth / 2.0;
        const qreal y = rect.center().y() + 0.5;
        paintArrow(*painter, QPointF(x, y - 5.5), true,
                   active && model_->sortOrder() == SortOrder::Ascending ? p.primary : idle);
        paintArrow(*painter, QPointF(x, y + 5.5), false,
                   active && model_->sortOrder() == SortOrder::Descending ? p.primary : idle);
    }
    painter->restore();
}

void DataTableHeader::mouseMoveEvent(QMouseEvent* event) {
    QHeaderView::mouseMoveEvent(event);
    const int logical = logicalIndexAt(event->position().toPoint());
    const bool onResizeHandle = cursor().shape() == Qt::SplitHCursor;
    if (!onResizeHandle) {
        setCursor(logical >= 0 && (isSortable(logical) || model_->columnIndex(logical) < 0)
                      ? Qt::PointingHandCursor
                      : Qt::ArrowCursor);
    }
}

void DataTableHeader::leaveEvent(QEvent* event) {
    QHeaderView::leaveEvent(event);
    unsetCursor();
}

}  // namespace varnel::frontend
