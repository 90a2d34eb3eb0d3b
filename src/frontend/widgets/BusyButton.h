#pragma once

#include <QPushButton>

class QTimer;

namespace varnel::frontend {

// A push button with an optional icon from the program's set and a busy state: while busy it
// shows a turning loader in place of its icon and ignores clicks and keys, without looking
// disabled. Mark it primary with setPrimary(true) or secondary with setSecondary(true).
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    explicit BusyButton(const QString& text, const QString& iconName = {}, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    void setPrimary(bool primary);
    // The strong secondary look: a grey fill without a border, bold text.
    void setSecondary(bool secondary);
    void setIconName(const QString& iconName);

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    QString iconName_;
    QTimer* spin_;
    int angle_ = 0;
    bool busy_ = false;
};

}  // namespace varnel::frontend
