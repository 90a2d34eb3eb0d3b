#include "Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace varnel::test {

QString screenshotFolder() {
    return qEnvironmentVariable("VARNEL_SCREENSHOTS");
}

QString saveScreenshot(const QPixmap& picture, const QString& name) {
    const QString folder = screenshotFolder();
    if (folder.isEmpty()) {
        return {};
    }
    // Test processes start in a temporary working directory, where a relative folder would vanish.
    if (QDir::isRelativePath(folder)) {
        QTest::qFail("VARNEL_SCREENSHOTS must be an absolute path", __FILE__, __LINE__);
        return {};
    }
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (!QDir().mkpath(QFileInfo(path).path()) || !picture.save(path)) {
        QTest::qFail(qPrintable(QStringLiteral("could not write ") + path), __FILE__, __LINE__);
        return {};
    }
    return path;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
    QApplication::processEvents();
    return saveScreenshot(widget->grab(), name);
}

}  // namespace varnel::test
