#include "frontend/shell/WindowFrame.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>

namespace varnel::frontend {

bool WindowDrag::press(QWidget* region, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return false;
    }
    QWidget* window = region->window();
    if (QWindow* handle = window->windowHandle(); handle != nullptr && handle->startSystemMove()) {
        following_ = false;
        return true;
    }
    if (window->isMaximized() || window->isFullScreen()) {
        return false;
    }
    following_ = true;
    pointerToWindow_ = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    return true;
}

void WindowDrag::move(QWidget* region, QMouseEvent* event) {
    if (following_ && (event->buttons() & Qt::LeftButton)) {
        region->window()->move(event->globalPosition().toPoint() - pointerToWindow_);
    }
}

void WindowDrag::release() {
    following_ = false;
}

ResizeGrip::ResizeGrip(Qt::Edges edges, QWidget* window) : QWidget(window), edges_(edges) {
    setObjectName(QStringLiteral("resizeGrip"));
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool mainDiagonal =
            edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        setCursor(mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else {
        setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
}

void ResizeGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    QWidget* w = window();
    if (QWindow* handle = w->windowHandle(); handle != nullptr && handle->startSystemResize(edges_)) {
        following_ = false;
        return;
    }
    following_ = true;
    pressGlobal_ = event->globalPosition().toPoint();
    pressGeometry_ = w->geometry();
}

void ResizeGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!following_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    QWidget* w = window();
    const QPoint delta = event->globalPosition().toPoint() - pressGlobal_;
    QRect g = pressGeometry_;
    const QSize minimum = w->minimumSize().expandedTo(QSize(1, 1));
    if (edges_ & Qt::LeftEdge) {
        g.setLeft(std::min(g.left() + delta.x(), g.right() - minimum.width() + 1));
    }
    if (edges_ & Qt::RightEdge) {
        g.setRight(std::max(g.right() + delta.x(), g.left() + minimum.width() - 1));
    }
    if (edges_ & Qt::TopEdge) {
        g.setTop(std::min(g.top() + delta.y(), g.bottom() - minimum.height() + 1));
    }
    if (edges_ & Qt::BottomEdge) {
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() + minimum.height() - 1));
    }
    w->setGeometry(g);
}

void ResizeGrip::mouseReleaseEvent(QMouseEvent*) {
    following_ = false;
}

void ResizeGrip::paintEvent(QPaintEvent*) {
    // Invisible: the border of the content below shows through.
}

ResizeFrame::ResizeFrame(QWidget* window) : QObject(window), window_(window) {
    const Qt::Edges all[] = {Qt::LeftEdge,
                             Qt::RightEdge,
                             Qt::TopEdge,
                             Qt::BottomEdge,
                             Qt::TopEdge | Qt::LeftEdge,
                             Qt::TopEdge | Qt::RightEdge,
                             Qt::BottomEdge | Qt::LeftEdge,
                             Qt::BottomEdge | Qt::RightEdge};
    for (const Qt::Edges edges : all) {
        grips_.append(new ResizeGrip(edges, window));
    }
    window->installEventFilter(this);
    place();
}

bool ResizeFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange ||
         event->type() == QEvent::ChildAdded)) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

void ResizeFrame::place() {
    const int t = kThickness;
    const int w = window_->width();
    const int h = window_->height();
    const bool resizable = !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    for (ResizeGrip* grip : grips_) {
        const Qt::Edges e = grip->edges();
        const int x = (e & Qt::LeftEdge) ? 0 : (e & Qt::RightEdge) ? w - t : t;
        const int y = (e & Qt::TopEdge) ? 0 : (e & Qt::BottomEdge) ? h - t : t;
        const int gw = (e & (Qt::LeftEdge | Qt::RightEdge)) ? t : w - 2 * t;
        const int gh = (e & (Qt::TopEdge | Qt::BottomEdge)) ? t : h - 2 * t;
        grip->setGeometry(x, y, gw, gh);
        grip->setVisible(resizable);
        // Above the content, which is added after the grips.
        grip->raise();
    }
}

}  // namespace varnel::frontend
