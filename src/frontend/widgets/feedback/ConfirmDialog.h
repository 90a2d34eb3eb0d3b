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
// (when given). The dialog deletes itself once answered; the keyboard focus then returns to
// the widget that had it when asked (or to `anyWidget`) before the answer runs.
class ConfirmDialog : public QDialog {
    Q_OBJECT

public:
    ConfirmDialog(const ConfirmOptions& options, QWidget* parent);

    QPushButton* positiveButton() const { return positive_; }
    QPushButton* negativeButton() const { return negative_; }

    // While pending (an answered action still runs) the buttons are disabled and Escape or
    // closing the window are ignored.
    void setPending(bool pending);
    bool isPending() const { return pending_; }

    void reject() override;

private:
    void restyle();

    QLabel* icon_;
    QLabel* title_;
    QLabel* content_;
    QPushButton* positive_;
    QPushButton* negative_;
    bool pending_ = false;
};

ConfirmDialog* askConfirmation(QWidget* anyWidget, const ConfirmOptions& options,
                               std::function<void()> onPositive, std::function<void()> onNegative = {});

// The same for an action the user should see through: after the positive button the dialog
// stays open (pending) until the action calls `done`, then closes whatever the outcome.
ConfirmDialog* askConfirmationAndWait(QWidget* anyWidget, const ConfirmOptions& options,
                                      std::function<void(std::function<void()> done)> onPositive,
                                      std::function<void()> onNegative = {});

}  // namespace varnel::frontend
