#include "frontend/widgets/table/DataTable.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "frontend/helpers/CsvText.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/table/DataTableDelegate.h"
#include "frontend/widgets/table/DataTableHeader.h"
#include "frontend/widgets/table/JsonTableModel.h"
#include "frontend/widgets/table/Pager.h"

namespace varnel::frontend {

namespace {

constexpr int checkColumnWidth = 44;
constexpr int emptyHeight = 96;

}  // namespace

// The table view with the empty-state text painted into it.
class DataTableView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent* event) override {
        QTableView::paintEvent(event);
        if (model() != nullptr && model()->rowCount() == 0) {
            QPainter painter(viewport());
            painter.setPen(Theme::instance().palette().textSecondary);
            painter.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("暂无数据"));
        }
    }
};

DataTable::DataTable(QList<Column> columns, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dataTable"));
    model_ = new JsonTableModel(std::move(columns), this);
    view_ = new DataTableView(this);
    view_->setObjectName(QStringLiteral("dataTableView"));
    view_->setHorizontalHeader(new DataTableHeader(model_, view_));
    view_->setModel(model_);
    delegate_ = new DataTableDelegate(model_, view_);
    view_->setItemDelegate(delegate_);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setShowGrid(false);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setWordWrap(false);
    view_->setMouseTracking(true);
    view_->viewport()->installEventFilter(this);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->horizontalHeader()->setMinimumSectionSize(24);
    view_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    pager_ = new Pager(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    layout->addWidget(pager_);
    layout->addStretch();  // given more room than its rows need, the table stays at the top
    model_->setPage(pager_->page(), pager_->pageSize());

    connect(pager_, &Pager::changed, this, [this](int page, int pageSize) {
        model_->setPage(page, pageSize);
        if (!updating_) {
            Q_EMIT pageChanged(page, pageSize);
        }
    });
    connect(model_, &JsonTableModel::modelReset, this, [this] {
        setHoveredRow(-1);
        if (!updating_) {
            rebuildCellWidgets();
            fitHeight();
        }
    });
    // A new order starts at the top of the list.
    connect(model_, &JsonTableModel::sortChanged, this, [this] { pager_->setPage(1); });
    connect(model_, &JsonTableModel::checkedKeysChanged, this,
            [this] { Q_EMIT checkedKeysChanged(model_->checkedKeys()); });
    connect(view_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const int column = model_->columnIndex(index.column());
        const int row = model_->loadedRow(index.row());
        if (column >= 0 && row >= 0) {
            Q_EMIT cellClicked(row, column);
        }
    });
    // A user who widens another column takes the room from the stretching one.
    connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { fitStretchColumn(); });
    connect(&Theme::instance(), &Theme::changed, this, &DataTable::restyle);
    applyColumnWidths();
    restyle();
    fitHeight();
}

DataTable::~DataTable() = default;

QTableView* DataTable::view() const {
    return view_;
}

const nlohmann::json& DataTable::rows() const {
    return model_->rows();
}

const QList<Column>& DataTable::columns() const {
    return model_->columns();
}

void DataTable::setRows(nlohmann::json rows) {
    const int count = rows.is_array() ? static_cast<int>(rows.size()) : 0;
    const int pageBefore = pager_->page();
    updating_ = true;
    pager_->setTotal(paged_ ? count : 0);
    model_->setPage(paged_ ? pager_->page() : 1, paged_ ? pager_->pageSize() : 0);
    model_->setRows(std::move(rows));
    updating_ = false;
    rebuildCellWidgets();
    fitHeight();
    if (pager_->page() != pageBefore) {
        Q_EMIT pageChanged(pager_->page(), pager_->pageSize());
    }
}

void DataTable::setSelectionKey(const std::string& key) {
    model_->setSelectionKey(key);
    applyColumnWidths();
}

QSet<QString> DataTable::checkedKeys() const {
    return model_->checkedKeys();
}

void DataTable::setCheckedKeys(const QSet<QString>& keys) {
    model_->setCheckedKeys(keys);
}

void DataTable::clearCheckedKeys() {
    model_->setCheckedKeys({});
}

int DataTable::page() const {
    return pager_->page();
}

int DataTable::pageSize() const {
    return pager_->pageSize();
}

void DataTable::setPaged(bool paged) {
    paged_ = paged;
    pager_->setVisible(paged);
    pager_->setTotal(paged ? model_->loadedCount() : 0);
    model_->setPage(paged ? pager_->page() : 1, paged ? pager_->pageSize() : 0);
}

void DataTable::setStriped(bool striped) {
    delegate_->setStriped(striped);
    view_->viewport()->update();
}

void DataTable::setGridLines(bool gridLines) {
    delegate_->setGridLines(gridLines);
    view_->viewport()->update();
}

void DataTable::setMaximumTableHeight(int height) {
    maximumTableHeight_ = std::max(height, 0);
    fitHeight();
}

QString DataTable::csvText() const {
    return varnel::frontend::csvText(model_->rows(), model_->columns());
}

void DataTable::setColumnsFillWidth(bool fill) {
    fillWidth_ = fill;
    applyColumnWidths();
}

void DataTable::applyColumnWidths() {
    auto* header = static_cast<DataTableHeader*>(view_->horizontalHeader());
    const QList<Column>& columns = model_->columns();
    if (model_->hasCheckColumn()) {
        header->setSectionResizeMode(0, QHeaderView::Fixed);
        header->resizeSection(0, checkColumnWidth);
    }
    // A column is never narrower than its title, so no title is cut and every sort arrow shows.
    baseWidths_.clear();
    stretchColumn_ = -1;
    int total = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        baseWidths_.append(std::max(columns[i].width, header->titleWidth(static_cast<int>(i))));
        total += baseWidths_.back();
        if (columns[i].stretch && stretchColumn_ < 0) {
            stretchColumn_ = static_cast<int>(i);
        }
    }
    header->setStretchLastSection(stretchColumn_ < 0);
    filledWidth_ = view_->viewport()->width();
    const int room = filledWidth_ - (model_->hasCheckColumn() ? checkColumnWidth : 0);
    const double factor = fillWidth_ && total > 0 && room > total ? double(room) / total : 1.0;
    fittingStretch_ = true;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const int section = model_->modelColumn(static_cast<int>(i));
        header->setSectionResizeMode(section,
                                     columns[i].resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
        header->resizeSection(section, static_cast<int>(baseWidths_[i] * factor));
    }
    fittingStretch_ = false;
    fitStretchColumn();
}

void DataTable::fitStretchColumn() {
    if (stretchColumn_ < 0 || fittingStretch_) {
        return;
    }
    QHeaderView* header = view_->horizontalHeader();
    const int stretchSection = model_->modelColumn(stretchColumn_);
    int others = 0;
    for (int section = 0; section < header->count(); ++section) {
        others += section == stretchSection ? 0 : header->sectionSize(section);
    }
    fittingStretch_ = true;
    header->resizeSection(stretchSection,
                          std::max(baseWidths_[stretchColumn_], view_->viewport()->width() - others));
    fittingStretch_ = false;
}

void DataTable::rebuildCellWidgets() {
    const QList<Column>& columns = model_->columns();
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (columns[c].cell != CellKind::Widget || !columns[c].widget) {
            continue;
        }
        const int section = model_->modelColumn(static_cast<int>(c));
        for (int row = 0; row < model_->rowCount(); ++row) {
            const int loaded = model_->loadedRow(row);
            QWidget* content = columns[c].widget(model_->rows()[static_cast<std::size_t>(loaded)]);
            if (content == nullptr) {
                continue;
            }
            // A cell of its own around the widget keeps buttons at their natural size.
            auto* cell = new QWidget;
            cell->setObjectName(QStringLiteral("cellWidget"));
            auto* layout = new QHBoxLayout(cell);
            layout->setContentsMargins(DataTableDelegate::cellPadding, 0, DataTableDelegate::cellPadding, 0);
            layout->addWidget(content, 0, columns[c].alignment);
            cell->setAttribute(Qt::WA_TranslucentBackground);
            view_->setIndexWidget(model_->index(row, section), cell);
        }
    }
}

void DataTable::fitHeight() {
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 16);
    const int rows = model_->rowCount();
    const int rowsHeight = rows == 0 ? emptyHeight : rows * view_->verticalHeader()->defaultSectionSize();
    const QScrollBar* horizontal = view_->horizontalScrollBar();
    const int scrollBar = horizontal->isVisible() ? horizontal->height() : 0;
    const int fitting = view_->horizontalHeader()->sizeHint().height() + rowsHeight + scrollBar;
    view_->setFixedHeight(std::min(fitting, std::max(maximumTableHeight_, 0)));
}

void DataTable::restyle() {
    const Palette& p = Theme::instance().palette();
    QPalette colours = view_->palette();
    colours.setColor(QPalette::Base, p.surface);
    colours.setColor(QPalette::Window, p.surface);
    colours.setColor(QPalette::Text, p.text);
    view_->setPalette(colours);
    view_->viewport()->update();
    view_->horizontalHeader()->viewport()->update();
}

void DataTable::setHoveredRow(int row) {
    if (row == delegate_->hoveredRow()) {
        return;
    }
    delegate_->setHoveredRow(row);
    view_->viewport()->update();
}

bool DataTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport()) {
        switch (event->type()) {
            case QEvent::MouseMove: {
                const QModelIndex index =
                    view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                setHoveredRow(index.isValid() ? index.row() : -1);
                const int column = index.isValid() ? model_->columnIndex(index.column()) : -1;
                const bool hand = column < 0 ? index.isValid() : model_->columns()[column].clickable;
                view_->viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
                break;
            }
            case QEvent::Leave:
                setHoveredRow(-1);
                ToolTip::hideTip();
                break;
            case QEvent::Resize:
                if (fillWidth_ && view_->viewport()->width() != filledWidth_) {
                    applyColumnWidths();
                } else {
                    fitStretchColumn();
                }
                fitHeight();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace varnel::frontend
