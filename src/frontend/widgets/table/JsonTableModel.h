#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <nlohmann/json.hpp>
#include <vector>

#include "frontend/widgets/table/Column.h"

Q_DECLARE_METATYPE(nlohmann::json)

namespace varnel::frontend {

enum class SortOrder { None, Descending, Ascending };

// Rows of JSON objects under a column table, showing one page of them in the current sort
// order. The loaded order is kept: sorting and paging only change which rows are on view.
// With a selection key, model column 0 holds check boxes that tick rows by that key; ticks are
// kept by key across reloads, for keys no longer listed too.
class JsonTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role {
        RawValueRole = Qt::UserRole + 1,  // the row's value under the column key (nlohmann::json)
        CellKindRole,                     // CellKind as int
        TagKindRole,                      // TagKind as int, for tag cells
        UsageRole,                        // the usage percentage as double, for usage bars
        ToneRole,                         // CellTone as int
        LoadedRowRole,                    // position of the row in the loaded order
        ElidedTipRole,                    // the tooltip to show when the text is cut (all text cells)
    };

    explicit JsonTableModel(QList<Column> columns, QObject* parent = nullptr);

    const QList<Column>& columns() const { return columns_; }

    // Replaces the rows (a JSON array; anything else counts as empty) and keeps sort and page.
    void setRows(nlohmann::json rows);
    const nlohmann::json& rows() const { return rows_; }
    int loadedCount() const { return static_cast<int>(rows_.size()); }

    // Sorting: one column at a time, `column` indexing columns().
    void cycleSort(int column);  // descending, ascending, unsorted; another column starts descending
    void setSort(int column, SortOrder order);
    int sortColumn() const { return sortColumn_; }
    SortOrder sortOrder() const { return sortOrder_; }

    // The rows on view: page from 1; a page size of 0 shows all rows.
    void setPage(int page, int pageSize);
    int page() const { return page_; }
    int pageSize() const { return pageSize_; }

    // Check boxes. An empty key removes the check column.
    void setSelectionKey(const std::string& key);
    bool hasCheckColumn() const { return !selectionKey_.empty(); }
    QSet<QString> checkedKeys() const { return checked_; }
    void setCheckedKeys(const QSet<QString>& keys);
    Qt::CheckState pageCheckState() const;  // of the rows on view
    void setPageChecked(bool checked);      // ticks or clears the rows on view only

    // Positions: view row → loaded row; model column ↔ index into columns() (-1: check column).
    int loadedRow(int viewRow) const;
    int columnIndex(int modelColumn) const { return modelColumn - (hasCheckColumn() ? 1 : 0); }
    int modelColumn(int columnIndex) const { return columnIndex + (hasCheckColumn() ? 1 : 0); }
    const nlohmann::json& rawValue(const QModelIndex& index) const;
    // The reading of a UsageBar cell, by its column's usage function when it has one.
    Usage usage(const QModelIndex& index) const;
    QString cellText(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void checkedKeysChanged();
    void sortChanged(int column, varnel::frontend::SortOrder order);

private:
    QString rowKey(int loadedRow) const;
    void resort();
    int viewCount() const;

    QList<Column> columns_;
    nlohmann::json rows_ = nlohmann::json::array();
    std::vector<int> order_;  // loaded rows in sort order
    int sortColumn_ = -1;
    SortOrder sortOrder_ = SortOrder::None;
    int page_ = 1;
    int pageSize_ = 0;
    std::string selectionKey_;
    QSet<QString> checked_;
};

}  // namespace varnel::frontend
