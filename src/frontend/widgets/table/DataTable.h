#pragma once

#include <QList>
#include <QSet>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "frontend/widgets/table/Column.h"
#include "frontend/widgets/table/JsonTableModel.h"
#include "frontend/widgets/table/Pager.h"

class QTableView;

namespace varnel::frontend {

class DataTableDelegate;
class DataTableView;

// The table of the views: compact striped rows without an outer border over a JsonTableModel,
// three-state sorting on the sortable titles (descending, ascending, loaded order; one column
// at a time; a new sort shows page 1), a pager under it (page 1, 10 rows, sizes 5 to 40), an
// optional check column, and cell widgets for the rows on view. It is as tall as its rows
// unless a maximum height is set, so the view's own scroll area scrolls it.
//
// Child object names: "dataTableView" (the QTableView), "dataTableHeader", "pager".
class DataTable : public QWidget {
    Q_OBJECT

public:
    explicit DataTable(QList<Column> columns, QWidget* parent = nullptr);
    ~DataTable() override;

    // Replaces the rows (a JSON array), keeping sort, page size, ticks and, while it still
    // exists, the page; a shorter list shows its last page.
    void setRows(nlohmann::json rows);
    const nlohmann::json& rows() const;  // in loaded order
    const QList<Column>& columns() const;

    // A check column ticking rows by the text of their `key` member.
    void setSelectionKey(const std::string& key);
    QSet<QString> checkedKeys() const;
    void setCheckedKeys(const QSet<QString>& keys);
    void clearCheckedKeys();

    int page() const;
    int pageSize() const;
    void setPaged(bool paged);  // off: all rows, no pager
    void setStriped(bool striped);
    void setGridLines(bool gridLines);       // lines between all cells
    void setMaximumTableHeight(int height);  // rows beyond it scroll inside the table
    // Column widths as proportions: a table wider than its columns widens each by the same
    // factor to fill the row, as a fixed-layout web table does. A change of the table's width
    // spreads them anew. Off unless set: the stretching column (Column::stretch), or else the
    // last one, takes the room that is left.
    void setColumnsFillWidth(bool fill);

    // CSV of all loaded rows, in loaded order, under the titled columns.
    QString csvText() const;

    JsonTableModel* model() const { return model_; }
    QTableView* view() const;
    Pager* pager() const { return pager_; }

Q_SIGNALS:
    // A click on a cell of `column` (an index into columns()) of the loaded row `loadedRow`.
    void cellClicked(int loadedRow, int column);
    void checkedKeysChanged(const QSet<QString>& keys);
    void pageChanged(int page, int pageSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildCellWidgets();
    void fitHeight();
    void restyle();
    void applyColumnWidths();
    void fitStretchColumn();
    void setHoveredRow(int row);

    JsonTableModel* model_;
    DataTableView* view_;
    DataTableDelegate* delegate_;
    Pager* pager_;
    bool paged_ = true;
    bool updating_ = false;
    int maximumTableHeight_ = QWIDGETSIZE_MAX;
    bool fillWidth_ = false;
    int filledWidth_ = -1;   // the viewport width the columns were last spread over
    QList<int> baseWidths_;  // each column's width before spreading: as given, or its title's
    int stretchColumn_ = -1;
    bool fittingStretch_ = false;
};

}  // namespace varnel::frontend
