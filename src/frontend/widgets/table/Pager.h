#pragma once

#include <QList>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace varnel::frontend {

// Page buttons, a page-size chooser and a jump box, with Chinese words. Page 1 and 10 rows per
// page at first; choosing a size goes back to page 1; shown even for a single page.
//
// Child object names: "pagerPrev", "pagerNext", "pagerPage<N>", "pagerJumpBack",
// "pagerJumpForward", "pagerSize", "pagerJump", "pagerTotal".
class Pager : public QWidget {
    Q_OBJECT

public:
    static QList<int> standardPageSizes();  // 5, 10, 20, 30, 40

    explicit Pager(QWidget* parent = nullptr);

    int page() const { return page_; }
    int pageSize() const { return pageSize_; }
    int total() const { return total_; }
    int pageCount() const;  // 1 for an empty list

    // A shorter list moves to its last page when the current one no longer exists (unless
    // setClampsToLastPage(false): then the page stays and simply shows nothing).
    void setTotal(int total);
    void setPage(int page);
    void setPageSize(int pageSize);              // also returns to page 1
    void setPageSizes(const QList<int>& sizes);  // an empty list hides the chooser
    void setClampsToLastPage(bool clamps);
    void setTotalVisible(bool visible);  // "共 N 条" in front

Q_SIGNALS:
    void changed(int page, int pageSize);

private:
    void setState(int page, int pageSize);
    void rebuild();
    void restyle();
    QToolButton* pageButton(const QString& text, const QString& name);

    int page_ = 1;
    int pageSize_ = 10;
    int total_ = 0;
    bool clamps_ = true;
    QLabel* totalLabel_;
    QHBoxLayout* pagesLayout_;
    QList<QToolButton*> pageButtons_;
    QToolButton* prev_;
    QToolButton* next_;
    QComboBox* sizeChooser_;
    QWidget* jumpBox_;
    QLineEdit* jumpEdit_;
};

}  // namespace varnel::frontend
