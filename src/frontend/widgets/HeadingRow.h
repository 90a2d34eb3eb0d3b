#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace varnel::frontend {

// The first row of a view: its title as a heading (at most 200 px wide), then the view's
// buttons and texts in one row, centred vertically, from the left.
//
// Child object names: "headingTitle", "refreshButton" (from addRefreshButton).
class HeadingRow : public QWidget {
    Q_OBJECT

public:
    explicit HeadingRow(const QString& title, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    void addWidget(QWidget* widget);
    void addStretch();
    // The text button "refresh" with a circular-arrow icon that many views carry.
    QPushButton* addRefreshButton();

private:
    void restyle();

    QHBoxLayout* layout_;
    QLabel* title_;
    QPushButton* refresh_ = nullptr;
};

}  // namespace varnel::frontend
