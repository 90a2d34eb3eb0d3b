#pragma once

#include <QPushButton>

class QMenu;

namespace varnel::frontend {

// A drop-down button whose menu opens when the pointer rests on it (or on a click).
class HoverMenuButton : public QPushButton {
    Q_OBJECT

public:
    explicit HoverMenuButton(const QString& text, QWidget* parent = nullptr);

    QMenu* dropDown() const { return menu_; }
    void openDropDown();

protected:
    void enterEvent(QEnterEvent* event) override;

private:
    void restyle();

    QMenu* menu_;
};

}  // namespace varnel::frontend
