#include "frontend/helpers/Download.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

namespace {

QString& folderOverride() {
    static QString folder;
    return folder;
}

// Only the last path component, without characters that Windows forbids in names, so a
// suggested name like "../../x" or "C:\\x" stays inside the downloads folder.
QString plainFileName(const QString& suggested) {
    QString name = suggested;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0) {
        name = name.mid(slash + 1);
    }
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"|?*\\x00-\\x1f]"));
    name.replace(forbidden, QStringLiteral("_"));
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) {
        name.chop(1);
    }
    name = name.trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("download");
    }
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(name).hasMatch()) {
        name.prepend(QLatin1Char('_'));
    }
    return name;
}

QString numberedName(const QString& name, int number) {
    if (number == 0) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(number);
    if (dot <= 0) {
        return name + suffix;
    }
    return name.left(dot) + suffix + name.mid(dot);
}

}  // namespace

QString downloadsFolder() {
    if (!folderOverride().isEmpty()) {
        return folderOverride();
    }
    const QString platform = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return platform.isEmpty() ? QDir::homePath() : platform;
}

void setDownloadsFolder(const QString& folder) {
    folderOverride() = folder;
}

SavedDownload writeDownload(const QString& folder, const QString& suggestedName, const QString& text) {
    if (!QDir().mkpath(folder)) {
        return {{}, QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder))};
    }
    const QDir dir(folder);
    const QString name = plainFileName(suggestedName);
    const QByteArray bytes = text.toUtf8();
    constexpr int attempts = 10000;
    for (int number = 0; number < attempts; ++number) {
        const QString path = dir.filePath(numberedName(name, number));
        if (QFileInfo::exists(path)) {
            continue;
        }
        QFile file(path);
        // NewOnly: a file that appeared since the check above is skipped, not replaced.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path)) {
                continue;
            }
            return {{}, file.errorString()};
        }
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        const QString reason = file.errorString();
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            QFile::remove(path);
            return {{}, reason};
        }
        return {path, {}};
    }
    return {{}, QStringLiteral("同名文件过多")};
}

SavedDownload saveTextAsDownload(QWidget* toastHost, const QString& text, const QString& fileName,
                                 const QString& mediaType) {
    Q_UNUSED(mediaType)
    SavedDownload saved = writeDownload(downloadsFolder(), fileName, text);
    if (saved.ok()) {
        showToast(toastHost, ToastKind::Success,
                  QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(saved.path)));
    } else {
        showToast(toastHost, ToastKind::Error, QStringLiteral("保存文件失败：%1").arg(saved.error));
    }
    return saved;
}

}  // namespace varnel::frontend
