#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "IndexHarness.h"
#include "IndexTests.h"
#include "Screenshots.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/indexes/CreateIndexDrawer.h"
#include "frontend/views/indexes/ExportDrawer.h"
#include "frontend/views/indexes/ResultDrawer.h"
#include "frontend/widgets/table/DataTable.h"

using namespace varnel::frontend;
using varnel::test::IndexHarness;

namespace {

void save(QWidget* window, const QString& name) {
    varnel::test::saveScreenshot(window, QStringLiteral("indexes-") + name);
}

}  // namespace

void IndexScreenshots::bothThemes() {
    VARNEL_SCREENSHOTS_ONLY();
    for (const ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        const QString suffix = Theme::settingName(theme);
        IndexHarness h;
        h.cluster().seedDemo();
        h.search();
        h.tick(QStringLiteral("products"));
        QTest::mouseClick(h.child<QPushButton>(QStringLiteral("readAliasesButton")), Qt::LeftButton);
        QVERIFY(h.waitIdle());
        QTest::qWait(300);
        save(h.window(), QStringLiteral("view-") + suffix);

        QVERIFY(h.chooseRowAction(QStringLiteral("products"), QStringLiteral("viewDetails")));
        QVERIFY(h.waitIdle());
        auto* result = h.child<ResultDrawer>(QStringLiteral("resultDrawer"));
        QTRY_VERIFY(result->isOpen());
        QTest::qWait(400);
        save(h.window(), QStringLiteral("result-") + suffix);
        result->closeDrawer();
        QTRY_VERIFY(!result->isVisible());

        QTest::mouseClick(h.child<QPushButton>(QStringLiteral("addIndexButton")), Qt::LeftButton);
        auto* create = h.child<CreateIndexDrawer>(QStringLiteral("createIndexDrawer"));
        QTRY_VERIFY(create->isOpen());
        QTest::mouseClick(h.child<QPushButton>(QStringLiteral("createSave")), Qt::LeftButton);
        QTest::qWait(400);
        save(h.window(), QStringLiteral("create-") + suffix);
        create->closeDrawer();
        QTRY_VERIFY(!create->isVisible());

        auto* exporter = h.child<ExportDrawer>(QStringLiteral("exportDrawer"));
        QTest::mouseClick(h.child<QPushButton>(QStringLiteral("backupButton")), Qt::LeftButton);
        QTest::keyClicks(h.child<QLineEdit>(QStringLiteral("exportIndexName")), QStringLiteral("geo-poi"));
        QTest::mouseClick(h.child<QPushButton>(QStringLiteral("exportStart")), Qt::LeftButton);
        QTRY_VERIFY(!exporter->isExporting());
        QTest::mouseMove(h.child<QPushButton>(QStringLiteral("exportCancel")));
        QTest::qWait(400);
        save(h.window(), QStringLiteral("export-") + suffix);
        exporter->closeDrawer();
        QTRY_VERIFY(!exporter->isVisible());

        QTest::mouseMove(h.child<QPushButton>(QStringLiteral("bulkActions")));
        QTest::qWait(300);
        save(h.window(), QStringLiteral("bulk-") + suffix);
    }
    Theme::instance().setName(ThemeName::Light);
}
