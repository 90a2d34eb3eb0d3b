#pragma once

#include <QSpinBox>

class QToolButton;

namespace varnel::frontend {

// A whole-number field that keeps to its bounds the way people expect of a form: any number
// may be typed (a value outside the bounds is simply not taken yet), leaving the field or
// pressing Enter replaces it by the nearest bound, and the step buttons and arrow keys stop
// at the bounds. A field the user empties stays empty and holds no value.
//
// Child object names: "stepUp", "stepDown".
class NumberField : public QSpinBox {
    Q_OBJECT

public:
    NumberField(int minimum, int maximum, QWidget* parent = nullptr);

    // False while the field is empty.
    bool hasValue() const;
    // Takes a stored value, clamped to the bounds (settings files may hold anything).
    void setStoredValue(qint64 value);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    int valueFromText(const QString& text) const override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The spin box puts the last value back into an emptied field; this empties it again.
    void keepEmptied(bool wasEmpty);
    QToolButton* stepButton(const QString& name, int steps);
    void updateStepButtons();
    void restyle();

    // Drawn by us: the style's own step buttons ignore the theme's colours.
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace varnel::frontend
