#pragma once

#include <QFrame>
#include <QTimer>
#include <vector>

#include "backend/types/History.h"
#include "frontend/widgets/Drawer.h"

class QAction;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace varnel::frontend {

class Pager;
class Tag;

// One entry of the history list: method tag, path, and the time dimmed at the right. Resting
// the pointer on it shows the body in a bubble at its left; a click chooses it.
//
// Child object names: "historyMethod", "historyPath", "historyTime".
class HistoryRow : public QFrame {
    Q_OBJECT

public:
    HistoryRow(History entry, QWidget* parent);

    const History& entry() const { return entry_; }
    // The body as the bubble shows it: two-space-indented when it parses, else as written.
    QString tipText() const;
    void showTip();

Q_SIGNALS:
    void chosen(const varnel::frontend::HistoryRow* row);

protected:
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    History entry_;
    Tag* method_;
    QLabel* path_;
    QLabel* time_;
    QTimer tipDelay_;
    bool hovered_ = false;
};

// "查询历史记录": a filter over method, path and body (exact case), a pager of ten entries per
// page that the filter does not move, and the rows of the current page.
//
// Child object names: "historyFilter", "historyPager", "historyRows", "historyRow" (each row),
// "historyEmpty".
class HistoryDrawer : public Drawer {
    Q_OBJECT

public:
    static constexpr int kPageSize = 10;

    explicit HistoryDrawer(QWidget* owner);

    void setEntries(const std::vector<History>& entries);
    QLineEdit* filterEdit() const { return filter_; }
    Pager* pager() const { return pager_; }
    const QList<HistoryRow*>& rows() const { return rows_; }

Q_SIGNALS:
    void entryChosen(const varnel::History& entry);

private:
    void refresh();
    void restyle();

    std::vector<History> entries_;
    QLineEdit* filter_;
    QAction* searchIcon_;
    Pager* pager_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    QLabel* empty_;
    QList<HistoryRow*> rows_;
};

}  // namespace varnel::frontend
