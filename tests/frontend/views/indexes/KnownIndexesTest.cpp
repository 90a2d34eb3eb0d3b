#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "IndexTests.h"
#include "frontend/views/indexes/KnownIndexes.h"

using varnel::frontend::KnownIndexes;

namespace {

QStringList names(const QString& prefix, int from, int to) {
    QStringList list;
    for (int i = from; i < to; ++i) {
        list.append(prefix + QString::number(i));
    }
    return list;
}

}  // namespace

void KnownIndexesTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    KnownIndexes::setStoreFile(dir_->filePath(QStringLiteral("sub/ui-store.ini")));
}

void KnownIndexesTest::cleanup() {
    KnownIndexes::setStoreFile({});
    dir_.reset();
}

void KnownIndexesTest::freshStoreKeepsFirstNamesInOrder() {
    QString error;
    QVERIFY(KnownIndexes::load(&error).isEmpty());
    QVERIFY(error.isEmpty());

    QCOMPARE(KnownIndexes::add({QStringLiteral("web"), QStringLiteral("日志"), QStringLiteral("web")}),
             QString());
    QCOMPARE(KnownIndexes::add({QStringLiteral("app"), QStringLiteral("web")}), QString());
    QCOMPARE(KnownIndexes::load(&error),
             (QStringList{QStringLiteral("web"), QStringLiteral("日志"), QStringLiteral("app")}));
    QVERIFY(error.isEmpty());

    // The stored form is a JSON array text that survives a new reader (a restart).
    QSettings raw(KnownIndexes::storeFile(), QSettings::IniFormat);
    QCOMPARE(raw.value(QString::fromLatin1(KnownIndexes::kKey)).toString(),
             QStringLiteral("[\"web\",\"日志\",\"app\"]"));
}

void KnownIndexesTest::keepsTheLastThousand() {
    // 1200 distinct names over several loads.
    for (int start = 0; start < 1200; start += 300) {
        QCOMPARE(KnownIndexes::add(names(QStringLiteral("idx-"), start, start + 300)), QString());
    }
    const QStringList known = KnownIndexes::load();
    QCOMPARE(known.size(), KnownIndexes::kLimit);
    QCOMPARE(known.first(), QStringLiteral("idx-200"));
    QCOMPARE(known.last(), QStringLiteral("idx-1199"));
}

void KnownIndexesTest::unreadableValueIsReportedAndLeftAlone_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("object") << QStringLiteral("{\"a\":1}");
    QTest::newRow("not json") << QStringLiteral("web,logs");
    QTest::newRow("array of numbers") << QStringLiteral("[1,2]");
}

void KnownIndexesTest::unreadableValueIsReportedAndLeftAlone() {
    QFETCH(QString, stored);
    {
        QSettings raw(KnownIndexes::storeFile(), QSettings::IniFormat);
        raw.setValue(QString::fromLatin1(KnownIndexes::kKey), stored);
    }
    QString error;
    QVERIFY(KnownIndexes::load(&error).isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(!KnownIndexes::add({QStringLiteral("web")}).isEmpty());
    QSettings raw(KnownIndexes::storeFile(), QSettings::IniFormat);
    QCOMPARE(raw.value(QString::fromLatin1(KnownIndexes::kKey)).toString(), stored);
}
