#include "FirstPaint.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

FirstPaint::FirstPaint(QWidget* window) : window_(window) {
    qApp->installEventFilter(this);
}

bool FirstPaint::eventFilter(QObject* watched, QEvent* event) {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
        seen_ = true;
        // Queued: it runs after the whole paint pass and its flush.
        QTimer::singleShot(0, window_, [] {
            (void)!::write(STDOUT_FILENO, kFirstPaintLine, sizeof(kFirstPaintLine) - 1);
            QApplication::quit();
        });
    }
    return false;
}
