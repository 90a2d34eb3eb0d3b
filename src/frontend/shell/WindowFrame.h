#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

class QMouseEvent;

namespace varnel::frontend {

// Moves the window from a drag region: the window system's own move where it offers one,
// else by following the pointer (a bare X server has no window manager to ask).
class WindowDrag {
public:
    // Call from the drag region's mouse handlers; press returns true when a drag began.
    bool press(QWidget* region, QMouseEvent* event);
    void move(QWidget* region, QMouseEvent* event);
    void release();

private:
    bool following_ = false;
    QPoint pointerToWindow_;
};

// A thin strip or corner at the border of a frameless window that resizes it.
class ResizeGrip : public QWidget {
    Q_OBJECT

public:
    ResizeGrip(Qt::Edges edges, QWidget* window);

    Qt::Edges edges() const { return edges_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Edges edges_;
    bool following_ = false;
    QPoint pressGlobal_;
    QRect pressGeometry_;
};

// Places the eight grips of a window along its border and hides them while it is maximised.
class ResizeFrame : public QObject {
    Q_OBJECT

public:
    static constexpr int kThickness = 5;

    explicit ResizeFrame(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* window_;
    QList<ResizeGrip*> grips_;
};

}  // namespace varnel::frontend
