#include "frontend/shell/MainWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace varnel::frontend {

MainWindow::MainWindow(int width, int height, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Varnel"));
    setWindowFlag(Qt::FramelessWindowHint);
    // A stored size below 1 falls back to 1024 by 768.
    resize(width < 1 ? 1024 : width, height < 1 ? 768 : height);

    auto* layout = new QVBoxLayout(this);
    auto* placeholder = new QLabel(QStringLiteral("Varnel"), this);
    placeholder->setObjectName(QStringLiteral("placeholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(placeholder);
}

}  // namespace varnel::frontend
