#include "frontend/shell/FileDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QThread>

namespace varnel::frontend {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

OpenDialogResult showOpenFileDialog(QWidget* parent, const OpenDialogOptions& options) {
    QFileDialog dialog(parent, qt(options.title), qt(options.defaultDirectory));
    dialog.setObjectName(QStringLiteral("openFileDialog"));
    dialog.setFileMode(options.canChooseDirectories ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (options.canChooseDirectories) {
        dialog.setOption(QFileDialog::ShowDirsOnly);
    }
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!options.defaultFilename.empty()) {
        dialog.selectFile(qt(options.defaultFilename));
    }
    QStringList filters;
    for (const FileFilter& filter : options.filters) {
        // "*.json;*.txt" becomes "Name (*.json *.txt)"
        QString patterns = qt(filter.pattern);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(qt(filter.displayName), patterns.trimmed());
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    if (options.showHiddenFiles) {
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return {dialog.selectedFiles().first().toStdString(), {}};
}

std::function<OpenDialogResult(const OpenDialogOptions&)> fileDialogOnUiThread(QWidget* window) {
    QPointer<QWidget> target(window);
    return [target](const OpenDialogOptions& options) {
        OpenDialogResult result;
        auto show = [&] {
            if (target.isNull()) {
                result.error = "the window is gone";
                return;
            }
            result = showOpenFileDialog(target, options);
        };
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return OpenDialogResult{{}, "no window to attach the dialog to"};
        }
        if (QThread::currentThread() == app->thread()) {
            show();
        } else if (!QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection)) {
            result.error = "the window is not answering";
        }
        return result;
    };
}

}  // namespace varnel::frontend
