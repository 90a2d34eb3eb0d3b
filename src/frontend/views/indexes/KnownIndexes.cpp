#include "frontend/views/indexes/KnownIndexes.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include "backend/common/BuildInfo.h"

namespace varnel::frontend {
namespace {

QString& storeFileOverride() {
    static QString path;
    return path;
}

QString keyName() {
    return QString::fromLatin1(KnownIndexes::kKey);
}

// Reads the stored list; false (with the reason) when the value is there but unusable.
bool readStored(QSettings& store, QStringList& names, QString& error) {
    names.clear();
    const QVariant value = store.value(keyName());
    if (!value.isValid()) {
        return true;
    }
    const QString text = value.toString();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        error = QStringLiteral("已知索引列表无法读取：存储的值不是 JSON 数组");
        return false;
    }
    const QJsonArray array = document.array();
    names.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isString()) {
            names.clear();
            error = QStringLiteral("已知索引列表无法读取：数组中含有非文本的值");
            return false;
        }
        names.append(element.toString());
    }
    return true;
}

}  // namespace

QString KnownIndexes::storeFile() {
    if (!storeFileOverride().isEmpty()) {
        return storeFileOverride();
    }
    const QString configRoot = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(configRoot).filePath(QString::fromUtf8(build::kAppName) + QStringLiteral("/ui-store.ini"));
}

void KnownIndexes::setStoreFile(const QString& path) {
    storeFileOverride() = path;
}

QStringList KnownIndexes::load(QString* error) {
    QSettings store(storeFile(), QSettings::IniFormat);
    QStringList names;
    QString reason;
    if (!readStored(store, names, reason) && error != nullptr) {
        *error = reason;
    }
    return names;
}

QString KnownIndexes::add(const QStringList& names) {
    const QString path = storeFile();
    QSettings store(path, QSettings::IniFormat);
    QStringList known;
    QString reason;
    if (!readStored(store, known, reason)) {
        return reason;
    }
    QSet<QString> seen(known.cbegin(), known.cend());
    const qsizetype before = known.size();
    for (const QString& name : names) {
        if (!seen.contains(name)) {
            seen.insert(name);
            known.append(name);
        }
    }
    if (known.size() == before && store.contains(keyName())) {
        return {};
    }
    if (known.size() > kLimit) {
        known.erase(known.cbegin(), known.cbegin() + (known.size() - kLimit));
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QJsonDocument document(QJsonArray::fromStringList(known));
    store.setValue(keyName(), QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
    store.sync();
    if (store.status() != QSettings::NoError) {
        return QStringLiteral("已知索引列表无法保存：") + QDir::toNativeSeparators(path);
    }
    return {};
}

}  // namespace varnel::frontend
