#pragma once

#include <QHeaderView>

namespace varnel::frontend {

class JsonTableModel;

// Column titles with the three-state sort arrows and, over a check column, the box that
// ticks or clears the rows on view.
class DataTableHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit DataTableHeader(JsonTableModel* model, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The width that shows the title of `column` (an index into the model's columns) whole,
    // with its padding and, when it sorts, its arrows.
    int titleWidth(int column) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void onSectionClicked(int logicalIndex);
    bool isSortable(int logicalIndex) const;
    QFont titleFont() const;

    JsonTableModel* model_;
};

}  // namespace varnel::frontend
