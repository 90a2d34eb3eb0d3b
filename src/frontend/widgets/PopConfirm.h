#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace varnel::frontend {

// A small bubble attached to a button, opened by clicking the button: a question, then a
// negative button that only closes the bubble and a positive one that emits confirmed().
// A click outside or Escape closes it too. The bubble belongs to its button.
//
// Child object names: "popConfirmText", "popConfirmOk", "popConfirmCancel".
class PopConfirm : public QWidget {
    Q_OBJECT

public:
    PopConfirm(QAbstractButton* anchor, const QString& question,
               const QString& positiveText = QStringLiteral("确定"),
               const QString& negativeText = QStringLiteral("取消"));

    void popup();  // also what a click on the anchor does
    QString question() const;

    QPushButton* positiveButton() const { return positive_; }
    QPushButton* negativeButton() const { return negative_; }

Q_SIGNALS:
    void confirmed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QPointer<QAbstractButton> anchor_;
    QLabel* icon_;
    QLabel* text_;
    QPushButton* positive_;
    QPushButton* negative_;
    bool below_ = false;  // arrow on top when the bubble had to go under its button
};

}  // namespace varnel::frontend
