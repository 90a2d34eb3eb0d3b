#pragma once

#include <QAbstractButton>

namespace varnel::frontend {

// An on/off switch: a rounded track with a knob, in the primary colour while on. Checkable;
// a click or the space bar flips it, toggled(bool) reports the new state.
class Switch : public QAbstractButton {
    Q_OBJECT

public:
    explicit Switch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Icons of the program's set drawn in the knob, one for each state; none unless set.
    void setIcons(const QString& onIcon, const QString& offIcon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString onIcon_;
    QString offIcon_;
};

}  // namespace varnel::frontend
