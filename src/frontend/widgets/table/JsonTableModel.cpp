#include "frontend/widgets/table/JsonTableModel.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "frontend/helpers/JsonTexts.h"
#include "frontend/widgets/UsageBar.h"

namespace varnel::frontend {

namespace {

const nlohmann::json& nullValue() {
    static const nlohmann::json value;
    return value;
}

// The interface is Chinese throughout, so texts sort by the Chinese collation whatever the
// platform's locale; Latin text and digits sort as everywhere else ("10" before "9").
const QCollator& collator() {
    static const QCollator instance = [] {
        QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
        c.setNumericMode(false);
        return c;
    }();
    return instance;
}

// What a sort compares for one cell. Values of different kinds group by kind (null, numbers,
// texts, the rest) so the comparison stays a strict weak order whatever a reply holds; within
// a kind numbers go by value and texts by collation, the rest stay in loaded order.
struct SortValue {
    int rank = 0;
    double number = 0;
    std::optional<QCollatorSortKey> text;
};

std::optional<double> numberOf(const nlohmann::json& value) {
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isnan(number) ? std::nullopt : std::optional<double>(number);
    }
    if (value.is_string()) {
        bool ok = false;
        const double number =
            QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (ok && !std::isnan(number)) {
            return number;
        }
    }
    return std::nullopt;
}

SortValue sortValue(const nlohmann::json& value, SortKind kind) {
    SortValue key;
    switch (kind) {
        case SortKind::Numeric:
            key.rank = 1;
            key.number = numberOf(value).value_or(0);
            break;
        case SortKind::Text:
            if (!value.is_null()) {
                key.rank = 2;
                key.text = collator().sortKey(displayText(value));
            }
            break;
        case SortKind::Default:
        case SortKind::None:
            if (value.is_null()) {
                key.rank = 0;
            } else if (value.is_number() && !std::isnan(value.get<double>())) {
                key.rank = 1;
                key.number = value.get<double>();
            } else if (value.is_string()) {
                key.rank = 2;
                key.text = collator().sortKey(QString::fromStdString(value.get_ref<const std::string&>()));
            } else {
                key.rank = 3;
            }
            break;
    }
    return key;
}

bool lessThan(const SortValue& a, const SortValue& b) {
    if (a.rank != b.rank) {
        return a.rank < b.rank;
    }
    if (a.rank == 1) {
        return a.number < b.number;
    }
    if (a.rank == 2) {
        return a.text->compare(*b.text) < 0;
    }
    return false;
}

}  // namespace

JsonTableModel::JsonTableModel(QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void JsonTableModel::setRows(nlohmann::json rows) {
    beginResetModel();
    rows_ = rows.is_array() ? std::move(rows) : nlohmann::json::array();
    resort();
    endResetModel();
}

void JsonTableModel::cycleSort(int column) {
    if (column < 0 || column >= columns_.size() || columns_[column].sort == SortKind::None) {
        return;
    }
    if (column != sortColumn_ || sortOrder_ == SortOrder::None) {
        setSort(column, SortOrder::Descending);
    } else if (sortOrder_ == SortOrder::Descending) {
        setSort(column, SortOrder::Ascending);
    } else {
        setSort(-1, SortOrder::None);
    }
}

void JsonTableModel::setSort(int column, SortOrder order) {
    if (column < 0 || column >= columns_.size() || order == SortOrder::None) {
        column = -1;
        order = SortOrder::None;
    }
    if (column == sortColumn_ && order == sortOrder_) {
        return;
    }
    beginResetModel();
    sortColumn_ = column;
    sortOrder_ = order;
    resort();
    endResetModel();
    Q_EMIT sortChanged(sortColumn_, sortOrder_);
}

void JsonTableModel::resort() {
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    if (sortColumn_ < 0) {
        return;
    }
    const Column& column = columns_[sortColumn_];
    std::vector<SortValue> keys;
    keys.reserve(rows_.size());
    for (const nlohmann::json& row : rows_) {
        const auto found = row.is_object() ? row.find(column.key) : row.end();
        keys.push_back(sortValue(found == row.end() ? nullValue() : *found, column.sort));
    }
    // Stable in both directions, so rows that compare equal keep their loaded order.
    if (sortOrder_ == SortOrder::Ascending) {
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return lessThan(keys[a], keys[b]); });
    } else {
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return lessThan(keys[b], keys[a]); });
    }
}

void JsonTableModel::setPage(int page, int pageSize) {
    page = std::max(page, 1);
    pageSize = std::max(pageSize, 0);
    if (page == page_ && pageSize == pageSize_) {
        return;
    }
    beginResetModel();
    page_ = page;
    pageSize_ = pageSize;
    endResetModel();
}

int JsonTableModel::viewCount() const {
    const int total = loadedCount();
    if (pageSize_ == 0) {
        return total;
    }
    const qint64 first = static_cast<qint64>(page_ - 1) * pageSize_;
    return static_cast<int>(std::clamp<qint64>(total - first, 0, pageSize_));
}

int JsonTableModel::loadedRow(int viewRow) const {
    if (viewRow < 0 || viewRow >= viewCount()) {
        return -1;
    }
    const qint64 position = static_cast<qint64>(page_ - 1) * pageSize_ + viewRow;
    return order_[static_cast<std::size_t>(position)];
}

void JsonTableModel::setSelectionKey(const std::string& key) {
    if (key == selectionKey_) {
        return;
    }
    beginResetModel();
    selectionKey_ = key;
    endResetModel();
}

QString JsonTableModel::rowKey(int loadedRow) const {
    const nlohmann::json& row = rows_[static_cast<std::size_t>(loadedRow)];
    const auto found = row.is_object() ? row.find(selectionKey_) : row.end();
    return found == row.end() ? QString() : displayText(*found);
}

void JsonTableModel::setCheckedKeys(const QSet<QString>& keys) {
    if (keys == checked_) {
        return;
    }
    checked_ = keys;
    if (hasCheckColumn() && viewCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(viewCount() - 1, 0), {Qt::CheckStateRole});
    }
    Q_EMIT checkedKeysChanged();
}

Qt::CheckState JsonTableModel::pageCheckState() const {
    int ticked = 0;
    const int count = viewCount();
    for (int row = 0; row < count; ++row) {
        ticked += checked_.contains(rowKey(loadedRow(row))) ? 1 : 0;
    }
    if (count == 0 || ticked == 0) {
        return Qt::Unchecked;
    }
    return ticked == count ? Qt::Checked : Qt::PartiallyChecked;
}

void JsonTableModel::setPageChecked(bool checked) {
    QSet<QString> keys = checked_;
    for (int row = 0; row < viewCount(); ++row) {
        const QString key = rowKey(loadedRow(row));
        if (checked) {
            keys.insert(key);
        } else {
            keys.remove(key);
        }
    }
    setCheckedKeys(keys);
}

const nlohmann::json& JsonTableModel::rawValue(const QModelIndex& index) const {
    const int column = columnIndex(index.column());
    const int row = loadedRow(index.row());
    if (!index.isValid() || column < 0 || column >= columns_.size() || row < 0) {
        return nullValue();
    }
    const nlohmann::json& record = rows_[static_cast<std::size_t>(row)];
    if (!record.is_object()) {
        return nullValue();
    }
    const auto found = record.find(columns_[column].key);
    return found == record.end() ? nullValue() : *found;
}

Usage JsonTableModel::usage(const QModelIndex& index) const {
    const int column = columnIndex(index.column());
    const int row = loadedRow(index.row());
    if (!index.isValid() || column < 0 || column >= columns_.size() || row < 0 || !columns_[column].usage) {
        return usageOf(rawValue(index));
    }
    return columns_[column].usage(rawValue(index), rows_[static_cast<std::size_t>(row)]);
}

QString JsonTableModel::cellText(const QModelIndex& index) const {
    const int column = columnIndex(index.column());
    const int row = loadedRow(index.row());
    if (column < 0 || column >= columns_.size() || row < 0) {
        return {};
    }
    const Column& spec = columns_[column];
    const nlohmann::json& value = rawValue(index);
    if (spec.cell == CellKind::Widget) {
        return {};
    }
    if (spec.cell == CellKind::UsageBar) {
        return usage(index).text;
    }
    return spec.text ? spec.text(value, rows_[static_cast<std::size_t>(row)]) : displayText(value);
}

int JsonTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : viewCount();
}

int JsonTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size()) + (hasCheckColumn() ? 1 : 0);
}

QVariant JsonTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const int column = columnIndex(index.column());
    const int row = loadedRow(index.row());
    if (column < 0) {
        if (role == Qt::CheckStateRole) {
            return checked_.contains(rowKey(row)) ? Qt::Checked : Qt::Unchecked;
        }
        if (role == LoadedRowRole) {
            return row;
        }
        return {};
    }
    const Column& spec = columns_[column];
    switch (role) {
        case Qt::DisplayRole:
            return cellText(index);
        case Qt::ToolTipRole:
            if (spec.tooltip) {
                return spec.tooltip(rawValue(index), rows_[static_cast<std::size_t>(row)]);
            }
            return spec.ellipsis ? QVariant(cellText(index)) : QVariant();
        case ElidedTipRole:
            return cellText(index);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(spec.alignment);
        case RawValueRole:
            return QVariant::fromValue(rawValue(index));
        case CellKindRole:
            return static_cast<int>(spec.cell);
        case ToneRole:
            return static_cast<int>(spec.tone);
        case LoadedRowRole:
            return row;
        case TagKindRole:
            if (spec.cell != CellKind::Tag) {
                return {};
            }
            return static_cast<int>(spec.tagKind
                                        ? spec.tagKind(rawValue(index), rows_[static_cast<std::size_t>(row)])
                                        : TagKind::Default);
        case UsageRole:
            if (spec.cell != CellKind::UsageBar) {
                return {};
            }
            return usage(index).percent;
        default:
            return {};
    }
}

bool JsonTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        columnIndex(index.column()) >= 0 || role != Qt::CheckStateRole) {
        return false;
    }
    QSet<QString> keys = checked_;
    const QString key = rowKey(loadedRow(index.row()));
    if (value.value<Qt::CheckState>() == Qt::Checked) {
        keys.insert(key);
    } else {
        keys.remove(key);
    }
    setCheckedKeys(keys);
    return true;
}

Qt::ItemFlags JsonTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    if (columnIndex(index.column()) < 0) {
        result |= Qt::ItemIsUserCheckable;
    }
    return result;
}

QVariant JsonTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const int column = columnIndex(section);
    if (column < 0) {
        return role == Qt::CheckStateRole ? QVariant(pageCheckState()) : QVariant();
    }
    switch (role) {
        case Qt::DisplayRole:
            return columns_[column].title;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(columns_[column].alignment);
        default:
            return {};
    }
}

}  // namespace varnel::frontend
