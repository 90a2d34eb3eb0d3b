#include "frontend/shell/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <algorithm>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/shell/AppShell.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Resources.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/WindowFrame.h"

namespace varnel::frontend {

MainWindow::MainWindow(int width, int height, std::shared_ptr<const bridge::Registry> registry,
                       QWidget* parent)
    : QWidget(parent), runner_(new bridge::AsyncRunner(std::move(registry), this)) {
    ensureResources();
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Varnel"));
    setWindowIcon(appIcon());
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Small enough for any size the settings allow, large enough to keep the layout usable.
    setMinimumSize(480, 320);
    resize(width < 1 ? kFallbackWidth : std::clamp(width, kMinWidth, kMaxWidth),
           height < 1 ? kFallbackHeight : std::clamp(height, kMinHeight, kMaxHeight));
    forwarding_.target = std::make_unique<DesktopWindowOperations>(this);
    Theme::instance();  // fonts and palette before the first widget
}

MainWindow::~MainWindow() = default;

void MainWindow::loadInterface(ViewFactories views) {
    if (shell_ != nullptr) {
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    shell_ = new AppShell(viewContext(), std::move(views), this);
    layout->addWidget(shell_);
    // Last, so the grips lie above the layout.
    resizeFrame_ = new ResizeFrame(this);
}

void MainWindow::setWindowOperations(std::unique_ptr<WindowOperations> operations) {
    if (operations) {
        forwarding_.target = std::move(operations);
    }
}

void MainWindow::setBeforeClose(std::function<bool()> beforeClose) {
    beforeClose_ = std::move(beforeClose);
}

ViewContext MainWindow::viewContext() {
    return ViewContext{runner_, &bus_, &forwarding_};
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        Q_EMIT firstShown();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (beforeClose_ && beforeClose_()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace varnel::frontend
