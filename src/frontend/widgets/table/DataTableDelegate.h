#pragma once

#include <QStyledItemDelegate>

namespace varnel::frontend {

class JsonTableModel;

// Paints the cells of a data table (text, tag, usage bar, check box) straight from the model's
// roles, so thousands of rows cost no widgets; shows the whole text of a cut cell on hover.
class DataTableDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit DataTableDelegate(JsonTableModel* model, QObject* parent = nullptr);

    void setStriped(bool striped) { striped_ = striped; }
    void setGridLines(bool gridLines) { gridLines_ = gridLines; }
    void setHoveredRow(int row) { hoveredRow_ = row; }
    int hoveredRow() const { return hoveredRow_; }

    // Horizontal room left and right of a cell's content.
    static constexpr int cellPadding = 8;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // True when the cell's text does not fit its width and is drawn cut.
    bool isElided(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    JsonTableModel* model_;
    bool striped_ = true;
    bool gridLines_ = false;
    int hoveredRow_ = -1;
};

// A tag as the table draws it: the kind's colour on a tint of it, radius 3.
void paintTag(QPainter& painter, const QRect& cell, const QString& text, int tagKind,
              Qt::Alignment alignment);

// The check box of the check column and its header, in the theme's colours.
void paintCheckBox(QPainter& painter, const QRect& cell, Qt::CheckState state);

}  // namespace varnel::frontend
