#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace varnel::frontend {

// One field of a form: its label above it and, when its rule fails, the rule's message under
// it. The rule is checked when the field loses focus and whenever validate() is called; once
// the message shows, every edit checks again so it goes as soon as the input is right.
class FormField : public QWidget {
    Q_OBJECT

public:
    using Rule = std::function<bool()>;

    FormField(const QString& label, QWidget* field, Rule rule = {}, const QString& message = {},
              QWidget* parent = nullptr);

    QWidget* field() const { return field_; }
    QLabel* messageLabel() const { return message_; }

    // Shows or hides the message and says whether the rule holds.
    bool validate();
    void clearMessage();
    // Call from the field's change signal.
    void edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();

    QLabel* label_;
    QWidget* field_;
    QLabel* message_;
    Rule rule_;
};

}  // namespace varnel::frontend
