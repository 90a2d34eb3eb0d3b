#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace varnel::frontend {

// Floating cards over one window (toasts at the top centre, notifications at the bottom
// right), kept in place as cards come and go and as the window is resized.
class OverlayStack : public QObject {
    Q_OBJECT

public:
    enum class Placement { TopCenter, BottomRight };

    // The window's stack for this placement, created on first use.
    static OverlayStack* of(QWidget* window, Placement placement);

    // Takes the card as a child of the window and shows it; it leaves the stack when destroyed.
    void add(QWidget* card);
    QList<QWidget*> cards() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OverlayStack(QWidget* window, Placement placement);
    void relayout();

    QWidget* window_;
    Placement placement_;
    QList<QPointer<QWidget>> cards_;
};

}  // namespace varnel::frontend
