#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <nlohmann/json.hpp>

#include "IndexHarness.h"
#include "IndexTests.h"
#include "frontend/views/indexes/IndexColumns.h"
#include "frontend/views/indexes/ResultDrawer.h"
#include "frontend/widgets/feedback/ConfirmDialog.h"
#include "frontend/widgets/table/DataTable.h"

using namespace varnel::frontend;
using varnel::test::IndexHarness;

namespace {

ResultDrawer* resultDrawer(const IndexHarness& h) {
    return h.child<ResultDrawer>(QStringLiteral("resultDrawer"));
}

void seedWeb(IndexHarness& h) {
    h.cluster().createIndex("web", {.aliases = {"site"}});
    h.cluster().addDocuments("web", {R"({"title":"首页"})", R"({"title":"关于"})"});
}

const QString kListing = QStringLiteral("GET /_cat/indices");

}  // namespace

void IndexActionsTest::rowActionsAnswerInTheResultDrawer_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("reloads");
    QTest::addColumn<QString>("inReply");
    QTest::newRow("composition") << "viewDetails"
                                 << "GET /web" << false << "\"mappings\"";
    QTest::newRow("aliases") << "viewAlias"
                             << "GET /web/_alias" << false << "\"web\": \"site\"";
    QTest::newRow("ten documents") << "viewDocs"
                                   << "POST /web/_search" << false << "\"首页\"";
    QTest::newRow("close") << "openCloseIndex"
                           << "POST /web/_close" << true << "\"acknowledged\"";
    QTest::newRow("refresh") << "refresh"
                             << "POST /web/_refresh" << false << "\"_shards\"";
    QTest::newRow("flush") << "flush"
                           << "POST /web/_flush" << false << "\"_shards\"";
    QTest::newRow("clear caches") << "clearCache"
                                  << "POST /web/_cache/clear" << true << "\"_shards\"";
}

void IndexActionsTest::rowActionsAnswerInTheResultDrawer() {
    QFETCH(QString, key);
    QFETCH(QString, request);
    QFETCH(bool, reloads);
    QFETCH(QString, inReply);
    IndexHarness h;
    seedWeb(h);
    h.search();
    h.cluster().clearRequests();
    QVERIFY(h.chooseRowAction(QStringLiteral("web"), key));
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(resultDrawer(h)->isOpen());
    QCOMPARE(resultDrawer(h)->title(), QStringLiteral("web"));
    QVERIFY2(resultDrawer(h)->text().contains(inReply), qPrintable(resultDrawer(h)->text()));
    QVERIFY(resultDrawer(h)->text().startsWith(QStringLiteral("{\n \"")));  // one space per level
    QStringList expected{request};
    if (reloads) {
        expected.append(kListing);
    }
    QCOMPARE(h.requests(), expected);
    QVERIFY(h.toasts().isEmpty());
}

void IndexActionsTest::refusedActionShowsTheReplyOnly() {
    IndexHarness h;
    seedWeb(h);
    h.search();
    const std::string refusal = R"({"error":{"type":"security_exception","reason":"no"},"status":403})";
    h.cluster().addFault({.method = "POST", .path = "/web/_close", .status = 403, .body = refusal});
    h.cluster().clearRequests();
    QVERIFY(h.chooseRowAction(QStringLiteral("web"), QStringLiteral("openCloseIndex")));
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(h.hasToast(ToastKind::Error, QString::fromStdString(refusal)));
    QVERIFY(!resultDrawer(h)->isOpen());
    QCOMPARE(h.requests(), QStringList{QStringLiteral("POST /web/_close")});  // no reload
    QCOMPARE(h.table()->rows().size(), 1u);
}

void IndexActionsTest::clickOnNameShowsFirstDocuments() {
    IndexHarness h;
    seedWeb(h);
    h.search();
    h.cluster().clearRequests();
    QTableView* view = h.table()->view();
    const QModelIndex name = h.model()->index(0, h.model()->modelColumn(IndexNameColumn));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(name).center());
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(resultDrawer(h)->isOpen());
    QCOMPARE(h.requests(), QStringList{QStringLiteral("POST /web/_search")});
    QCOMPARE(h.cluster().lastRequest()->body,
             std::string(R"({"from":0,"query":{"query_string":{"query":"*"}},"size":10,"sort":[]})"));
    QVERIFY(resultDrawer(h)->text().contains(QStringLiteral("关于")));
}

void IndexActionsTest::segmentMergeConfirmationWaitsForTheReply() {
    IndexHarness h;
    seedWeb(h);
    h.search();
    h.cluster().clearRequests();

    QVERIFY(h.chooseRowAction(QStringLiteral("web"), QStringLiteral("mergeSegments")));
    ConfirmDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = h.dialog()) != nullptr);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("警告"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("confirmContent"))->text(),
             QStringLiteral("确定要对索引 web 执行 段合并 吗？段合并非常耗资源，将提交给ES后台执行"));
    QCOMPARE(dialog->negativeButton()->text(), QStringLiteral("取消"));
    QTest::mouseClick(dialog->negativeButton(), Qt::LeftButton);
    QTRY_VERIFY(h.dialog() == nullptr);
    QTest::qWait(100);
    QVERIFY(h.requests().isEmpty());

    h.cluster().addFault(
        {.method = "POST", .path = "/web/_forcemerge", .delay = std::chrono::milliseconds(400)});
    QVERIFY(h.chooseRowAction(QStringLiteral("web"), QStringLiteral("mergeSegments")));
    QTRY_VERIFY((dialog = h.dialog()) != nullptr);
    QCOMPARE(dialog->positiveButton()->text(), QStringLiteral("确定"));
    QTest::mouseClick(dialog->positiveButton(), Qt::LeftButton);
    QTest::qWait(150);
    QVERIFY(h.dialog() == dialog);  // still open while the cluster works
    QVERIFY(!dialog->positiveButton()->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(h.dialog() == dialog);
    QTRY_VERIFY(h.dialog() == nullptr);
    QTRY_VERIFY(resultDrawer(h)->isOpen());
    QCOMPARE(resultDrawer(h)->title(), QStringLiteral("web"));
    QVERIFY(
        h.hasToast(ToastKind::Success, QStringLiteral("已提交段合并请求，段合并是重IO任务，请注意集群负载")));
    QVERIFY(h.waitIdle());
    QCOMPARE(h.requests(), (QStringList{QStringLiteral("POST /web/_forcemerge"), kListing}));
    QCOMPARE(h.cluster().lastRequest()->path, std::string("/_cat/indices"));

    // The keyboard focus came back with the dialog gone: Escape closes the drawer.
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!resultDrawer(h)->isOpen());
}

void IndexActionsTest::deleteIndexAfterConfirmation() {
    IndexHarness h;
    seedWeb(h);
    h.cluster().createIndex("keep");
    h.search();
    h.cluster().clearRequests();
    QVERIFY(h.chooseRowAction(QStringLiteral("web"), QStringLiteral("deleteIndex")));
    ConfirmDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = h.dialog()) != nullptr);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("confirmContent"))->text(),
             QStringLiteral("确定要删除索引 web 吗？"));
    QTest::mouseClick(dialog->positiveButton(), Qt::LeftButton);
    QTRY_VERIFY(h.dialog() == nullptr);
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(resultDrawer(h)->isOpen());
    QVERIFY(resultDrawer(h)->text().contains(QStringLiteral("\"acknowledged\": true")));
    QCOMPARE(h.requests(), (QStringList{QStringLiteral("DELETE /web"), kListing}));
    QCOMPARE(h.shownColumn("index"), QStringList{QStringLiteral("keep")});
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!resultDrawer(h)->isOpen());
}

void IndexActionsTest::bulkDeleteWithNothingTicked() {
    IndexHarness h;
    seedWeb(h);
    h.search();
    h.cluster().clearRequests();
    QMenu* menu = h.child<QPushButton>(QStringLiteral("bulkActions"))->findChild<QMenu*>();
    QVERIFY(menu != nullptr);
    QTest::mouseMove(h.child<QPushButton>(QStringLiteral("bulkActions")));
    QTRY_VERIFY(menu->isVisible());  // opens when the pointer rests on it
    QAction* bulkDelete = menu->findChild<QAction*>(QStringLiteral("bulkDelete"));
    QCOMPARE(bulkDelete->text(), QStringLiteral("批量删除"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(bulkDelete).center());
    ConfirmDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = h.dialog()) != nullptr);
    QTest::mouseClick(dialog->positiveButton(), Qt::LeftButton);
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(h.hasToast(ToastKind::Success, QStringLiteral("成功删除 0 个索引")));
    QCOMPARE(h.requests(), QStringList{kListing});
}

void IndexActionsTest::bulkDeleteStopsAtFirstFailure() {
    IndexHarness h;
    for (const char* name : {"bulk-a", "bulk-b", "bulk-c", "keep"}) {
        h.cluster().createIndex(name);
    }
    const std::string refusal =
        R"({"error":{"type":"index_closed_exception","reason":"closed"},"status":400})";
    h.cluster().addFault({.method = "DELETE", .path = "/bulk-b", .status = 400, .body = refusal});
    h.search();
    for (const char* name : {"bulk-c", "bulk-a", "bulk-b"}) {
        h.tick(QString::fromLatin1(name));
    }
    QCOMPARE(h.child<QLabel>(QStringLiteral("selectionCount"))->text(), QStringLiteral(" 你选中了 3 行。"));
    h.cluster().clearRequests();

    QMenu* menu = h.child<QPushButton>(QStringLiteral("bulkActions"))->findChild<QMenu*>();
    QTest::mouseClick(h.child<QPushButton>(QStringLiteral("bulkActions")), Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    QAction* bulkDelete = menu->findChild<QAction*>(QStringLiteral("bulkDelete"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(bulkDelete).center());
    ConfirmDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = h.dialog()) != nullptr);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("confirmContent"))->text(),
             QStringLiteral("确定要删除索引 bulk-a,bulk-b,bulk-c 吗？"));
    QTest::mouseClick(dialog->positiveButton(), Qt::LeftButton);
    QVERIFY(h.waitIdle());

    QCOMPARE(h.requests(),
             (QStringList{QStringLiteral("DELETE /bulk-a"), QStringLiteral("DELETE /bulk-b"), kListing}));
    QVERIFY(h.hasToast(ToastKind::Error, QString::fromStdString(refusal)));
    QVERIFY(h.hasToast(ToastKind::Success, QStringLiteral("成功删除 1 个索引")));
    QVERIFY(h.table()->checkedKeys().isEmpty());
    QCOMPARE(h.child<QLabel>(QStringLiteral("selectionCount"))->text(), QStringLiteral(" 你选中了 0 行。"));
    QCOMPARE(h.table()->rows().size(), 3u);
}
