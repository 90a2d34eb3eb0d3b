#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace varnel::frontend {

struct ConfirmOptions {
    QString title;
    QString content;
    QString positiveText;
    QString negativeText;
};

// A modal confirmation over the window that holds `anyWidget`. Returns at once: only the
// positive button runs onPositive; the negative button, the cross and Escape run onNegative
// (when given). The dialog deletes itself once answered.
class ConfirmDialog : public QDialog {
    Q_OBJECT

public:
    ConfirmDialog(const ConfirmOptions& options, QWidget* parent);

    QPushButton* positiveButton() const { return positive_; }
    QPushButton* negativeButton() const { return negative_; }

private:
    void restyle();

    QLabel* icon_;
    QLabel* title_;
    QLabel* content_;
    QPushButton* positive_;
    QPushButton* negative_;
};

ConfirmDialog* askConfirmation(QWidget* anyWidget, const ConfirmOptions& options,
                               std::function<void()> onPositive, std::function<void()> onNegative = {});

}  // namespace varnel::frontend
