#include "frontend/shell/WindowOperations.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "backend/common/Diagnostics.h"

namespace varnel::frontend {

DesktopWindowOperations::DesktopWindowOperations(QWidget* window) : window_(window) {}

void DesktopWindowOperations::setSize(int width, int height) {
    if (window_ && width > 0 && height > 0) {
        window_->resize(width, height);
    }
}

void DesktopWindowOperations::maximise() {
    if (window_) {
        window_->showMaximized();
    }
}

void DesktopWindowOperations::restore() {
    if (window_) {
        window_->showNormal();
    }
}

void DesktopWindowOperations::minimise() {
    if (window_) {
        window_->showMinimized();
    }
}

void DesktopWindowOperations::quit() {
    QCoreApplication::quit();
}

void DesktopWindowOperations::openUrl(const QString& url) {
    const QUrl link(url, QUrl::StrictMode);
    const QString scheme = link.scheme().toLower();
    if (!link.isValid() || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))) {
        diag::line("not opening a link that is not http(s): " + url.toStdString());
        return;
    }
    if (!QDesktopServices::openUrl(link)) {
        diag::line("no browser opened the link " + url.toStdString());
    }
}

}  // namespace varnel::frontend
