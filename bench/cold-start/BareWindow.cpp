// The peer of bench_cold_start: an empty Qt window at the program's first size, up to its
// first paint.
#include <QApplication>
#include <QWidget>

#include "FirstPaint.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QWidget window;
    window.resize(1600, 870);
    FirstPaint probe(&window);
    window.show();
    return QApplication::exec();
}
