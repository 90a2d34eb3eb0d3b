#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "RestConsoleFixture.h"
#include "RestTests.h"
#include "frontend/views/rest/HistoryDrawer.h"
#include "frontend/views/rest/RestHistory.h"
#include "frontend/views/rest/RestView.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/code/CodeBlock.h"
#include "frontend/widgets/code/JsonEditor.h"
#include "frontend/widgets/feedback/Tag.h"
#include "frontend/widgets/table/Pager.h"

using namespace varnel;
using namespace varnel::frontend;
using namespace varnel::test;

void RestHistoryTest::init() {
    session_ = std::make_unique<ConsoleSession>(world());
}

void RestHistoryTest::cleanup() {
    session_.reset();
}

void RestHistoryTest::historyKeepsTheNewestHundred() {
    std::vector<History> full;
    for (int i = 0; i < 100; ++i) {
        const std::string path = "/old-" + std::to_string(i);
        full.push_back(entry(1000 - i, "GET", path.c_str()));
    }
    world().saveHistory(full);
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    sendRequest(console, QStringLiteral("GET"), QStringLiteral("/_cluster/health"));

    const std::vector<History> stored = world().storedHistory();
    QCOMPARE(stored.size(), std::size_t{100});
    QCOMPARE(stored.front().path, std::string("/_cluster/health"));
    QCOMPARE(stored.back().path, std::string("/old-98"));  // /old-99, the oldest, went
    openHistory(console);
    auto* drawer = console.window->findChild<HistoryDrawer*>();
    QCOMPARE(rowPaths(drawer).first(), QStringLiteral("/_cluster/health"));
    QCOMPARE(drawer->pager()->total(), 100);
}

void RestHistoryTest::failedSaveKeepsTheEntryAndSaysWhy() {
    // A folder where the file should be: the write fails, the reading finds nothing.
    QVERIFY(QDir().mkpath(QString::fromStdString(session_->home.settingsFolder() + "/history.yaml")));
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    sendRequest(console, QStringLiteral("GET"), QStringLiteral("/_cluster/health"));

    QTRY_VERIFY(!toastTexts(console.window.get()).isEmpty());
    const QString toast = toastTexts(console.window.get()).first();
    QVERIFY2(toast.startsWith(QStringLiteral("保存查询失败：")) && toast.size() > 7, qPrintable(toast));
    QCOMPARE(console.view->history()->entries().size(), std::size_t{1});
    openHistory(console);
    QCOMPARE(rowPaths(console.window->findChild<HistoryDrawer*>()), strings({"/_cluster/health"}));

    // The next successful save writes it too.
    QVERIFY(
        QDir(QString::fromStdString(session_->home.settingsFolder() + "/history.yaml")).removeRecursively());
    sendRequest(console, QStringLiteral("GET"), QStringLiteral("/"));
    QCOMPARE(world().storedHistory().size(), std::size_t{2});
}

void RestHistoryTest::filterMatchesExactCase() {
    world().saveHistory({entry(5, "POST", "/a/_search"), entry(4, "GET", "/b", "{\"note\":\"POST\"}"),
                         entry(3, "GET", "/post-office"), entry(2, "PUT", "/c"), entry(1, "DELETE", "/d")});
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    openHistory(console);
    auto* drawer = console.window->findChild<HistoryDrawer*>();
    QCOMPARE(rowPaths(drawer), (strings({"/a/_search", "/b", "/post-office", "/c", "/d"})));

    // Method tags by kind, dimmed time at the right.
    QList<TagKind> kinds;
    for (HistoryRow* row : drawer->rows()) {
        kinds.append(row->findChild<Tag*>(QStringLiteral("historyMethod"))->kind());
    }
    QCOMPARE(kinds, (QList<TagKind>{TagKind::Info, TagKind::Success, TagKind::Success, TagKind::Warning,
                                    TagKind::Error}));

    QLineEdit* filter = drawer->filterEdit();
    QTest::keyClicks(filter, QStringLiteral("POST"));
    QCOMPARE(rowPaths(drawer), (strings({"/a/_search", "/b"})));
    filter->clear();
    QTest::keyClicks(filter, QStringLiteral("post"));
    QCOMPARE(rowPaths(drawer), strings({"/post-office"}));
    filter->clear();
    QCOMPARE(drawer->rows().size(), 5);
}

void RestHistoryTest::filterDoesNotMoveThePager() {
    std::vector<History> entries;
    for (int i = 0; i < 25; ++i) {
        const std::string path = (i < 5 ? "/keep-" : "/other-") + std::to_string(i);
        entries.push_back(entry(100 - i, "GET", path.c_str()));
    }
    world().saveHistory(entries);
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    openHistory(console);
    auto* drawer = console.window->findChild<HistoryDrawer*>();
    QTest::mouseClick(drawer->findChild<QToolButton*>(QStringLiteral("pagerPage3")), Qt::LeftButton);
    QCOMPARE(drawer->pager()->page(), 3);
    QCOMPARE(drawer->rows().size(), 5);

    QTest::keyClicks(drawer->filterEdit(), QStringLiteral("keep"));
    QCOMPARE(drawer->pager()->page(), 3);
    QVERIFY(drawer->rows().isEmpty());
    QVERIFY(drawer->findChild<QLabel*>(QStringLiteral("historyEmpty"))->isVisible());

    QTest::mouseClick(drawer->findChild<QToolButton*>(QStringLiteral("pagerPage1")), Qt::LeftButton);
    QCOMPARE(rowPaths(drawer), (strings({"/keep-0", "/keep-1", "/keep-2", "/keep-3", "/keep-4"})));
}

void RestHistoryTest::historyClickReusesWithoutSending() {
    const char* dsl = "{\n  \"query\": {\n    \"match_all\": {}\n  }\n}";
    std::string longDsl = "{\"ids\":[";
    for (int i = 0; i < 300; ++i) {
        longDsl += (i == 0 ? "" : ",") + std::to_string(i);
    }
    longDsl += "]}";
    world().saveHistory({entry(3, "DELETE", "/logs-old", ""), entry(2, "POST", "/products/_search", dsl),
                         entry(1, "POST", "/big/_search", longDsl.c_str())});
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    auto* body = console.child<JsonEditor>("bodyEditor");
    QTest::keyClicks(body, QStringLiteral("typed before"));
    QVERIFY(body->isUndoAvailable());
    openHistory(console);
    auto* drawer = console.window->findChild<HistoryDrawer*>();

    // Resting on a row shows its body in a bubble, laid out anew; none for an empty body.
    hover(drawer->rows()[1]);
    QTRY_VERIFY(ToolTip::current() != nullptr);
    auto* tipCode = ToolTip::current()->findChild<CodeBlock*>(QStringLiteral("historyTipCode"));
    QVERIFY(tipCode != nullptr);
    QCOMPARE(tipCode->code(), QString::fromUtf8(dsl));
    QVERIFY(drawer->rows()[0]->tipText().isEmpty());
    // A long body stops at 618 pixels and scrolls.
    hover(drawer->rows()[2]);
    QTRY_VERIFY(ToolTip::current() != nullptr &&
                ToolTip::current()->findChild<CodeBlock*>(QStringLiteral("historyTipCode")) != tipCode);
    tipCode = ToolTip::current()->findChild<CodeBlock*>(QStringLiteral("historyTipCode"));
    QTRY_COMPARE(tipCode->height(), 618);
    QTRY_VERIFY(ToolTip::current()->height() < 640);
    QVERIFY(tipCode->verticalScrollBar()->maximum() > 0);

    world().cluster.clearRequests();
    QTest::mouseClick(drawer->rows()[1], Qt::LeftButton);
    QTRY_VERIFY(!drawer->isOpen());
    QCOMPARE(console.child<QComboBox>("methodSelect")->currentText(), QStringLiteral("POST"));
    auto* path = console.child<CodeEditor>("pathEditor");
    QCOMPARE(path->text(), QStringLiteral("/products/_search"));
    int line = -1;
    int index = -1;
    path->getCursorPosition(&line, &index);
    QCOMPARE(index, 0);
    QCOMPARE(body->text(), QString::fromUtf8(dsl));
    QVERIFY(!body->isUndoAvailable());
    QTest::qWait(100);
    QCOMPARE(world().cluster.requestCount(), std::size_t{0});
    QVERIFY(!console.view->isSending());
}
