#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "frontend/shell/MenuTable.h"
#include "frontend/shell/WindowFrame.h"

class QToolButton;

namespace varnel::frontend {

class EventBus;

// The side menu: one icon per menu entry, the label as its tooltip, the current entry
// highlighted. Picking an entry publishes menu_select; the current entry changes only when
// the shell says so. Its empty part moves the window.
class Aside : public QWidget {
    Q_OBJECT

public:
    Aside(QList<MenuEntry> entries, EventBus& bus, QWidget* parent = nullptr);

    QString currentKey() const;
    void setCurrentKey(const QString& key);

    // The entry's button ("menuItem0" … in table order).
    QToolButton* button(int index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle();

    QList<MenuEntry> entries_;
    EventBus& bus_;
    QList<QToolButton*> buttons_;
    QString currentKey_;
    WindowDrag drag_;
};

}  // namespace varnel::frontend
