#include "frontend/views/indexes/ExportTarget.h"

#include <QDir>
#include <QFileInfo>

namespace varnel::frontend {

QString fileNamePart(const QString& indexName) {
    QString part = indexName;
    part.replace(QStringLiteral(".."), QStringLiteral("_"));
#ifdef Q_OS_WIN
    const QString refused = QStringLiteral("/\\<>:\"|?*");
#else
    const QString refused = QStringLiteral("/\\");
#endif
    for (QChar& c : part) {
        if (refused.contains(c) || c.unicode() < 0x20) {
            c = QLatin1Char('_');
        }
    }
    return part;
}

QString exportTargetPath(const QString& folder, const QString& indexName, qint64 epochSeconds) {
    const QDir dir(folder);
    const QString stem = fileNamePart(indexName) + QLatin1Char('-') + QString::number(epochSeconds);
    QString path = dir.filePath(stem + QStringLiteral(".json"));
    for (int n = 1; QFileInfo::exists(path); ++n) {
        path = dir.filePath(stem + QStringLiteral(" (%1).json").arg(n));
    }
    return path;
}

}  // namespace varnel::frontend
