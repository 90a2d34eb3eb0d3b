#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "RestConsoleFixture.h"
#include "RestTests.h"
#include "Screenshots.h"
#include "backend/apispec/ApiSpec.h"
#include "backend/bridge/Operations.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "backend/service/ESService.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/WindowOperations.h"
#include "frontend/views/ViewCatalog.h"
#include "frontend/views/indexes/KnownIndexes.h"
#include "frontend/views/rest/ExamplesDrawer.h"
#include "frontend/views/rest/HistoryDrawer.h"
#include "frontend/views/rest/RestHistory.h"
#include "frontend/views/rest/RestView.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/CollapsePanel.h"
#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/code/CodeBlock.h"
#include "frontend/widgets/code/JsonEditor.h"

using namespace varnel;
using namespace varnel::frontend;
using namespace varnel::test;

void RestConsoleTest::init() {
    session_ = std::make_unique<ConsoleSession>(world());
}

void RestConsoleTest::cleanup() {
    session_.reset();
}

void RestConsoleTest::sendPutsTheSlashInFront_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");
    // A plain-text listing is shown as the cluster sent it.
    QTest::newRow("_cat/health") << QStringLiteral("_cat/health") << QStringLiteral("/_cat/health")
                                 << QStringLiteral("varnel-fake");
    QTest::newRow("empty path") << QString() << QStringLiteral("/") << QString();
}

void RestConsoleTest::sendPutsTheSlashInFront() {
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(QString, shown);
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    world().cluster.clearRequests();
    sendRequest(console, QStringLiteral("GET"), typed, QStringLiteral("{\"ignored\": true}"));

    QCOMPARE(console.child<CodeEditor>("pathEditor")->text(), sent);
    const auto request = world().cluster.lastRequest();
    QVERIFY(request);
    QCOMPARE(QString::fromStdString(request->method), QStringLiteral("GET"));
    QCOMPARE(QString::fromStdString(request->path), sent);
    QCOMPARE(request->body, std::string("{\"ignored\": true}"));  // GET takes its body too

    const QString reply = console.child<JsonEditor>("responseViewer")->text();
    if (shown.isEmpty()) {
        // The root document, as two-space JSON.
        QVERIFY(reply.startsWith(QStringLiteral("{\n  \"")));
        QVERIFY(reply.contains(QStringLiteral("\"cluster_name\": \"varnel-fake\"")));
    } else {
        QVERIFY2(!reply.startsWith(QLatin1Char('"')) && reply.contains(shown), qPrintable(reply));
        QVERIFY(console.child<JsonEditor>("responseViewer")->lexer() == nullptr);
    }
    QVERIFY(console.child<QLabel>("replyStatus")->text().startsWith(QStringLiteral("200 OK · ")));

    const std::vector<History> stored = world().storedHistory();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(stored[0].path), sent);
    QCOMPARE(stored[0].method, std::string("GET"));
    QCOMPARE(stored[0].dsl, std::string("{\"ignored\": true}"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(stored[0].time <= now && stored[0].time > now - 60000);
}

void RestConsoleTest::errorStatusShowsTheBodyAsOneStringAndIsKept() {
    world().saveHistory({entry(1, "GET", "/kept")});
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    sendRequest(console, QStringLiteral("POST"), QStringLiteral("/no-such-index/_search"),
                QStringLiteral("{\"query\":{\"match_all\":{}}}"));

    const QString shown = console.child<JsonEditor>("responseViewer")->text();
    QVERIFY2(shown.startsWith(QStringLiteral("\"{")), qPrintable(shown));
    // One JSON string whose content is the cluster's error document.
    const nlohmann::json text = nlohmann::json::parse(shown.toStdString());
    QVERIFY(text.is_string());
    const nlohmann::json document = nlohmann::json::parse(text.get<std::string>());
    QVERIFY(document["status"] == nlohmann::json(404));
    QVERIFY(document["error"]["type"] == nlohmann::json("index_not_found_exception"));
    QVERIFY(console.child<QLabel>("replyStatus")->text().startsWith(QStringLiteral("404 Not Found · ")));
    QVERIFY(toastTexts(console.window.get()).isEmpty());

    // A request the cluster refused is still one to send again.
    QCOMPARE(console.view->history()->entries().size(), std::size_t{2});
    QCOMPARE(world().storedHistory().size(), std::size_t{2});
}

void RestConsoleTest::repliesShowAsSent_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("status");  // the label's start
    QTest::addColumn<QString>("shown");   // the viewer's start
    QTest::addColumn<bool>("text");       // shown as text, saved as response.txt
    const QString bulk = QStringLiteral("{\"index\":{\"_index\":\"books\"}}\n{\"title\":\"a\"}");
    QTest::newRow("201") << QStringLiteral("PUT") << QStringLiteral("/books/_doc/1")
                         << QStringLiteral("{\"title\": \"a\"}") << QStringLiteral("201 Created · ")
                         << QStringLiteral("{\n  \"_id\": \"1\"") << false;
    QTest::newRow("_cat table") << QStringLiteral("GET") << QStringLiteral("/_cat/indices?v") << QString()
                                << QStringLiteral("200 OK · ") << QStringLiteral("health status index")
                                << true;
    QTest::newRow("a list") << QStringLiteral("GET") << QStringLiteral("/_cat/indices?format=json")
                            << QString() << QStringLiteral("200 OK · ") << QStringLiteral("[") << false;
    QTest::newRow("HEAD missing") << QStringLiteral("HEAD") << QStringLiteral("/no-such-index") << QString()
                                  << QStringLiteral("404 Not Found · ") << QStringLiteral("404") << false;
    QTest::newRow("bulk lines") << QStringLiteral("POST") << QStringLiteral("/_bulk") << bulk
                                << QStringLiteral("200 OK · ") << QStringLiteral("{\n  \"errors\": false")
                                << false;
}

void RestConsoleTest::repliesShowAsSent() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(QString, status);
    QFETCH(QString, shown);
    QFETCH(bool, text);
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    world().cluster.clearRequests();
    sendRequest(console, method, path, body);

    auto* viewer = console.child<JsonEditor>("responseViewer");
    QVERIFY2(viewer->text().startsWith(shown), qPrintable(viewer->text()));
    QVERIFY2(console.child<QLabel>("replyStatus")->text().startsWith(status),
             qPrintable(console.child<QLabel>("replyStatus")->text()));
    QCOMPARE(viewer->lexer() == nullptr, text);
    QCOMPARE(console.child<JsonEditor>("bodyEditor")->text(), body);  // NDJSON is not reformatted
    const auto request = world().cluster.lastRequest();
    QVERIFY(request);
    if (path == QStringLiteral("/_bulk")) {
        QCOMPARE(request->header("Content-Type"), std::string("application/x-ndjson"));
        QCOMPARE(request->body, body.toStdString() + "\n");
    }
    QCOMPARE(world().storedHistory().size(), std::size_t{1});

    // Saving writes exactly what is shown.
    QTest::mouseClick(console.child<BusyButton>("exportButton"), Qt::LeftButton);
    QFile saved(QString::fromStdString(session_->home.file("Downloads")) +
                (text ? QStringLiteral("/response.txt") : QStringLiteral("/response.json")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), viewer->text());
}

void RestConsoleTest::sendWithoutClusterShowsTheRefusal() {
    // A fresh service has no current cluster.
    bridge::Services services;
    services.appConfig = std::make_shared<AppConfig>(std::make_shared<MemoryCredentialStore>());
    services.esService = NewESService();
    bridge::AsyncRunner runner(bridge::makeRegistry(services));
    EventBus bus;
    QWidget window;
    window.resize(1600, 870);
    auto* view = new RestView(ViewContext{&runner, &bus, nullptr}, &window);
    window.show();
    QTRY_VERIFY(view->history()->isLoaded());
    QTest::mouseClick(window.findChild<BusyButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
    QTRY_VERIFY(!view->isSending());
    QCOMPARE(window.findChild<JsonEditor*>(QStringLiteral("responseViewer"))->text(),
             QStringLiteral("\"请先选择一个集群\""));
    QVERIFY(view->history()->entries().empty());
}

void RestConsoleTest::pasteReformatsOnlyJson() {
    ConsoleWindow console(world());
    auto* body = console.child<JsonEditor>("bodyEditor");
    body->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("{\"a\":1}"));
    QTest::keyClick(body, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(body->text(), QStringLiteral("{\n  \"a\": 1\n}"));
    QCOMPARE(body->lines(), 3);

    body->setText({});
    QApplication::clipboard()->setText(QStringLiteral("{\"a\":"));
    QTest::keyClick(body, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(body->text(), QStringLiteral("{\"a\":"));
}

void RestConsoleTest::bodyCompletionOffersDslWords() {
    ConsoleWindow console(world());
    auto* path = console.child<CodeEditor>("pathEditor");
    path->setText(QStringLiteral("/products/_search"));
    auto* body = console.child<JsonEditor>("bodyEditor");
    body->setFocus();
    // The keys of the search body, from the API data, with the kind of value each takes.
    QTest::keyClicks(body, QStringLiteral("{\"agg"));
    QTRY_COMPARE(offered(body), (strings({"aggregations/object", "aggs/object"})));
    QTest::keyClick(body, Qt::Key_Down);
    QTest::keyClick(body, Qt::Key_Tab);
    QCOMPARE(body->text(), QStringLiteral("{\"aggs"));
    QVERIFY(!body->isCompletionVisible());

    // A key begun on an indented line of its own, inside an object.
    body->setText(QStringLiteral("{\n  \"size\": 2,\n  \n}"));
    body->setCursorPosition(2, 2);
    QTest::keyClicks(body, QStringLiteral("\"agg"));
    QTRY_COMPARE(offered(body), (strings({"aggregations/object", "aggs/object"})));
    QTest::keyClick(body, Qt::Key_Escape);

    body->setText(QStringLiteral("{\""));
    body->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(body, QStringLiteral("Agg"));
    QTest::qWait(100);
    QVERIFY(offered(body).isEmpty());

    // Asked for by key with the word "te" before the cursor, inside a query.
    body->setText(QStringLiteral("{\"query\":{\"te"));
    body->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClick(body, Qt::Key_Space, Qt::ControlModifier);
    QTRY_COMPARE(offered(body).mid(0, 2), (strings({"term/object", "terms/object"})));
    QTest::keyClick(body, Qt::Key_Return);
    QCOMPARE(body->text(), QStringLiteral("{\"query\":{\"term"));

    // A value of an enumerated type.
    body->setText(QStringLiteral("{\"query\":{\"match\":{\"name\":{\"operator\":\"o"));
    body->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClick(body, Qt::Key_Space, Qt::ControlModifier);
    QTRY_COMPARE(offered(body), (strings({"or/string"})));
    QTest::keyClick(body, Qt::Key_Escape);

    // The viewer completes nothing.
    auto* viewer = console.child<JsonEditor>("responseViewer");
    viewer->setFocus();
    viewer->setText({});
    QTest::keyClicks(viewer, QStringLiteral("agg"));
    QTest::keyClick(viewer, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(!viewer->isCompletionVisible());
}

void RestConsoleTest::pathCompletionOffersIndexesKnownAtCreation() {
    // The back end reads the remembered names where the index view keeps them by default.
    KnownIndexes::setStoreFile({});
    QFile::remove(KnownIndexes::storeFile());
    QCOMPARE(KnownIndexes::add({QStringLiteral("logs-2024.05.01"), QStringLiteral("products")}), QString());
    ConsoleWindow console(world());

    auto* path = console.child<CodeEditor>("pathEditor");
    path->setFocus();
    QTest::keyClicks(path, QStringLiteral("/logs-2024.05"));
    QTRY_COMPARE(offered(path), strings({"logs-2024.05.01/index"}));
    QTest::keyClick(path, Qt::Key_Return);
    QCOMPARE(path->text(), QStringLiteral("/logs-2024.05.01"));

    // A name the index view learns later is offered at once; so are the cluster's own.
    QCOMPARE(KnownIndexes::add({QStringLiteral("later-index")}), QString());
    path->setText(QStringLiteral("/"));
    path->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(path, QStringLiteral("late"));
    QTRY_COMPARE(offered(path), strings({"later-index/index"}));
    QTest::keyClick(path, Qt::Key_Escape);

    // The endpoint words valid at that place; Enter with the list closed sends nothing.
    path->setText(QStringLiteral("/"));
    path->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    world().cluster.clearRequests();
    QTest::keyClicks(path, QStringLiteral("_se"));
    QTRY_VERIFY(offered(path).contains(QStringLiteral("_settings/path")));
    QCOMPARE(offered(path).first(), QStringLiteral("_search/path"));
    QTest::keyClick(path, Qt::Key_Escape);
    QTest::keyClick(path, Qt::Key_Return);
    QCOMPARE(path->text(), QStringLiteral("/_se"));

    // After "?" the endpoint's parameters, after "=" their options.
    path->setText(QStringLiteral("/_cat/indices"));
    path->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(path, QStringLiteral("?for"));
    QTRY_COMPARE(offered(path), strings({"format/param"}));
    QTest::keyClick(path, Qt::Key_Tab);
    QTest::keyClicks(path, QStringLiteral("=j"));
    QTRY_COMPARE(offered(path), strings({"json/value"}));
    QTest::keyClick(path, Qt::Key_Tab);
    QCOMPARE(path->text(), QStringLiteral("/_cat/indices?format=json"));
    QVERIFY(!console.view->isSending());
    // Only the completion's own look-up of index and alias names reached the cluster.
    for (const auto& request : world().cluster.requests()) {
        QCOMPARE(QString::fromStdString(request.path), QStringLiteral("/_alias"));
    }
    QFile::remove(KnownIndexes::storeFile());
}

namespace {

struct UrlLog : WindowOperations {
    void setSize(int, int) override {}
    void maximise() override {}
    void restore() override {}
    void minimise() override {}
    void quit() override {}
    void openUrl(const QString& url) override { opened.append(url); }
    QStringList opened;
};

}  // namespace

void RestConsoleTest::f1OpensTheDocumentationAndUnreadableDataFallsBack() {
    for (const bool readable : {true, false}) {
        bridge::Services services;
        services.appConfig = std::make_shared<AppConfig>(std::make_shared<MemoryCredentialStore>());
        services.esService = NewESService();
        ApiSpecOptions options;
        if (!readable) {
            options.dataFile = "/nonexistent/es-api.json";
        }
        services.apiSpec = std::make_shared<ApiSpec>(services.esService, options);
        bridge::AsyncRunner runner(bridge::makeRegistry(services));
        EventBus bus;
        UrlLog urls;
        QWidget window;
        window.resize(1600, 870);
        auto* view = new RestView(ViewContext{&runner, &bus, &urls}, &window);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* path = window.findChild<CodeEditor*>(QStringLiteral("pathEditor"));
        path->setFocus();
        QTest::keyClicks(path, QStringLiteral("/products/_sea"));
        QTRY_VERIFY(!offered(path).isEmpty());
        if (readable) {
            QCOMPARE(offered(path).first(), QStringLiteral("_search/path"));
            QTest::keyClick(path, Qt::Key_Tab);
            QCOMPARE(path->text(), QStringLiteral("/products/_search"));
            QTest::keyClick(path, Qt::Key_F1);
            const QString page = QStringLiteral(
                "https://www.elastic.co/docs/api/doc/elasticsearch/operation/operation-search");
            QTRY_COMPARE(urls.opened, QStringList{page});
            // The heading names the endpoint as it is typed, and its "?" opens the same page.
            auto* api = window.findChild<QLabel*>(QStringLiteral("apiName"));
            auto* doc = window.findChild<QPushButton*>(QStringLiteral("docButton"));
            QTRY_COMPARE(api->text(), QStringLiteral("search"));
            QVERIFY(doc->isEnabled());
            QTest::mouseClick(doc, Qt::LeftButton);
            QTRY_COMPARE(urls.opened, (QStringList{page, page}));
            path->selectAll();
            QTest::keyClicks(path, QStringLiteral("/_cat/indi"));
            QTRY_COMPARE(api->text(), QString());
            QVERIFY(!doc->isEnabled());
            QTest::keyClicks(path, QStringLiteral("ces"));
            QTRY_COMPARE(api->text(), QStringLiteral("cat.indices"));
        } else {
            // The built-in words answer instead, and F1 has nothing to open.
            QCOMPARE(offered(path).first(), QStringLiteral("_search"));
            QTest::keyClick(path, Qt::Key_Escape);
            QTest::keyClick(path, Qt::Key_F1);
            QTest::qWait(100);
            QVERIFY(urls.opened.isEmpty());
        }
        delete view;
    }
}

void RestConsoleTest::themeEventsSwitchOnlyTheJsonEditors() {
    ConsoleWindow console(world());
    auto* body = console.child<JsonEditor>("bodyEditor");
    auto* viewer = console.child<JsonEditor>("responseViewer");
    auto* path = console.child<CodeEditor>("pathEditor");
    // No settings file: the stored theme reads as dark.
    QTRY_COMPARE(body->effectiveScheme(), ThemeName::Dark);
    QCOMPARE(path->effectiveScheme(), ThemeName::Dark);

    world().bus.publishUpdateTheme(QStringLiteral("light"));
    QCOMPARE(body->effectiveScheme(), ThemeName::Light);
    QCOMPARE(viewer->effectiveScheme(), ThemeName::Light);
    QCOMPARE(path->effectiveScheme(), ThemeName::Dark);
    world().bus.publishUpdateTheme(QStringLiteral("dark"));
    QCOMPARE(body->effectiveScheme(), ThemeName::Dark);
    QCOMPARE(viewer->effectiveScheme(), ThemeName::Dark);
    QCOMPARE(path->effectiveScheme(), ThemeName::Dark);
    Theme::instance().setName(ThemeName::Light);
    QCOMPARE(path->effectiveScheme(), ThemeName::Dark);
}

void RestConsoleTest::selectNodeResetsTheViewerAndKeepsTheRest() {
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    auto* viewer = console.child<JsonEditor>("responseViewer");
    QCOMPARE(viewer->text(), RestView::tipText());
    sendRequest(console, QStringLiteral("POST"), QStringLiteral("/products/_search"),
                QStringLiteral("{\"size\":1}"));
    QVERIFY(viewer->text().contains(QStringLiteral("\"hits\"")));

    world().selectCluster();
    QCOMPARE(viewer->text(), RestView::tipText());
    QVERIFY(!console.child<QLabel>("replyStatus")->isVisible());
    QCOMPARE(console.child<QComboBox>("methodSelect")->currentText(), QStringLiteral("POST"));
    QCOMPARE(console.child<CodeEditor>("pathEditor")->text(), QStringLiteral("/products/_search"));
    QCOMPARE(console.child<JsonEditor>("bodyEditor")->text(), QStringLiteral("{\"size\":1}"));
    QCOMPARE(console.view->history()->entries().size(), std::size_t{1});
}

void RestConsoleTest::lateRepliesAfterASwitch() {
    ConsoleWindow console(world());
    QTRY_VERIFY(console.view->history()->isLoaded());
    auto* viewer = console.child<JsonEditor>("responseViewer");
    auto* sendButton = console.child<BusyButton>("sendButton");
    fakecluster::FaultRule slow;
    slow.path = "/_cluster/health";
    slow.delay = std::chrono::milliseconds(700);
    world().cluster.addFault(slow);

    // A switch frees the button; the reply still out belongs to the former cluster, so when
    // it lands (its history entry shows it has) the viewer keeps the tip text.
    console.child<CodeEditor>("pathEditor")->setText(QStringLiteral("/_cluster/health"));
    QTest::mouseClick(sendButton, Qt::LeftButton);
    QVERIFY(sendButton->isBusy());
    QCOMPARE(viewer->text(), QStringLiteral("{}"));
    world().selectCluster();
    QVERIFY(!sendButton->isBusy());
    QCOMPARE(viewer->text(), RestView::tipText());
    QTRY_COMPARE(console.view->history()->entries().size(), std::size_t{1});
    QCOMPARE(viewer->text(), RestView::tipText());
    QVERIFY(!console.child<QLabel>("replyStatus")->isVisible());
    QVERIFY(!console.view->isSending());
    QVERIFY(!sendButton->isBusy());

    // With a newer request out, the older reply no longer takes the viewer or the button.
    QTest::mouseClick(sendButton, Qt::LeftButton);
    world().selectCluster();
    console.child<CodeEditor>("pathEditor")->setText(QStringLiteral("/"));
    QTest::mouseClick(sendButton, Qt::LeftButton);
    QTRY_VERIFY(!console.view->isSending());
    QVERIFY(viewer->text().contains(QStringLiteral("\"cluster_name\"")));
    QTRY_COMPARE(console.view->history()->entries().size(), std::size_t{3});
    QVERIFY(viewer->text().contains(QStringLiteral("\"cluster_name\"")));
    QTRY_VERIFY(!console.view->history()->isSaving());
    // Each entry records what was sent; the slow one was answered last.
    QCOMPARE(console.view->history()->entries()[0].path, std::string("/_cluster/health"));
    QCOMPARE(console.view->history()->entries()[1].path, std::string("/"));
    QCOMPARE(world().storedHistory().size(), std::size_t{3});
}

void RestConsoleTest::exportSavesTheViewerText() {
    ConsoleWindow console(world());
    auto* exportButton = console.child<BusyButton>("exportButton");
    QTest::mouseClick(exportButton, Qt::LeftButton);
    const QString folder = QString::fromStdString(session_->home.file("Downloads"));
    QFile saved(folder + QStringLiteral("/response.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), RestView::tipText());

    // Whatever the viewer holds, edits included; an existing file is never replaced.
    auto* viewer = console.child<JsonEditor>("responseViewer");
    viewer->setText(QStringLiteral("{\"edited\": \"中文\"}"));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QFile second(folder + QStringLiteral("/response (1).json"));
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(second.readAll()), QStringLiteral("{\"edited\": \"中文\"}"));
}

void RestConsoleTest::copyAsCurlLeavesThePasswordOut() {
    ConsoleWindow console(world());
    world().selectCluster("elastic", "pa'ss-s3cr3t");
    console.child<QComboBox>("methodSelect")->setCurrentText(QStringLiteral("POST"));
    console.child<CodeEditor>("pathEditor")->setText(QStringLiteral("products/_search"));
    console.child<JsonEditor>("bodyEditor")->setText(QStringLiteral("{\"q\": \"it's\"}"));
    QTest::mouseClick(console.child<BusyButton>("copyCurlButton"), Qt::LeftButton);
    const QString command = QApplication::clipboard()->text();
    QCOMPARE(command, QStringLiteral("curl -X POST '%1/products/_search' -u 'elastic' "
                                     "-H 'Content-Type: application/json' -d '{\"q\": \"it'\\''s\"}'")
                          .arg(QString::fromStdString(world().cluster.baseUrl())));
    QVERIFY(!command.contains(QStringLiteral("s3cr3t")));
    QCOMPARE(console.child<CodeEditor>("pathEditor")->text(), QStringLiteral("products/_search"));

    // A console created after the selection knows the cluster too.
    ConsoleWindow later(world());
    QTest::mouseClick(later.child<BusyButton>("copyCurlButton"), Qt::LeftButton);
    QVERIFY(QApplication::clipboard()->text().contains(QString::fromStdString(world().cluster.baseUrl())));
}

void RestConsoleTest::examplesDrawerListsFifteenClosedSections() {
    ConsoleWindow console(world());
    QTest::mouseClick(console.child<BusyButton>("examplesButton"), Qt::LeftButton);
    auto* drawer = console.window->findChild<ExamplesDrawer*>();
    QTRY_VERIFY(drawer->isOpen());
    QCOMPARE(drawer->title(), QStringLiteral("ES DSL查询示例"));
    const QList<CollapsePanel*>& sections = drawer->sections();
    QCOMPARE(sections.size(), 15);
    QCOMPARE(sections.first()->title(), QStringLiteral("1. Term查询"));
    QCOMPARE(sections[6]->title(), QStringLiteral("7. Terms Aggregation"));
    QCOMPARE(sections.last()->title(), QStringLiteral("15. Script查询"));
    for (CollapsePanel* section : sections) {
        QVERIFY(!section->isExpanded());
        const QString code = static_cast<CodeBlock*>(section->content())->code();
        QVERIFY2(nlohmann::json::accept(code.toStdString()), qPrintable(section->title()));
    }
    // Keys in the order written, two spaces a level.
    QCOMPARE(static_cast<CodeBlock*>(sections.first()->content())->code(),
             QStringLiteral("{\n  \"query\": {\n    \"term\": {\n      \"status\": \"active\"\n    }\n  },\n"
                            "  \"size\": 10,\n  \"track_total_hits\": true\n}"));
    // Opening one leaves the others as they are.
    QTest::mouseClick(sections[1]->findChild<QWidget*>(QStringLiteral("collapseHeader")), Qt::LeftButton);
    QVERIFY(sections[1]->isExpanded());
    QVERIFY(!sections[0]->isExpanded() && !sections[2]->isExpanded());
}

void RestConsoleTest::screenshotsWithCompletionOpen() {
    VARNEL_SCREENSHOTS_ONLY();
    world().saveHistory(
        {entry(1717200000000, "POST", "/products/_search", "{\"query\":{\"match\":{\"name\":\"耳机\"}}}"),
         entry(1717100000000, "GET", "/_cat/indices?format=json&pretty"),
         entry(1717000000000, "DELETE", "/logs-old"), entry(1716900000000, "PUT", "/new-index")});
    QCOMPARE(KnownIndexes::add({QStringLiteral("products"), QStringLiteral("orders-2024.05")}), QString());
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Theme::instance().setName(Theme::fromSetting(theme));
        ConsoleWindow console(world());
        QTRY_VERIFY(console.view->history()->isLoaded());
        world().bus.publishUpdateTheme(theme);
        sendRequest(console, QStringLiteral("POST"), QStringLiteral("/products/_search"),
                    QStringLiteral("{\n  \"size\": 2,\n  \"query\": {\"match_all\": {}}\n}"));
        auto* body = console.child<JsonEditor>("bodyEditor");
        body->setText(QStringLiteral("{\n  \"size\": 2,\n  \"query\": {\"match_all\": {}},\n  \n}"));
        body->setFocus();
        body->setCursorPosition(3, 2);
        QTest::keyClicks(body, QStringLiteral("\"agg"));
        QTRY_VERIFY(body->isCompletionVisible());
        console.screenshot(QStringLiteral("rest-%1-body-completion").arg(theme));
        QTest::keyClick(body, Qt::Key_Escape);

        auto* path = console.child<CodeEditor>("pathEditor");
        path->setFocus();
        path->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(path, QStringLiteral("?f"));
        QTRY_VERIFY(path->isCompletionVisible());
        QVERIFY(offered(path).contains(QStringLiteral("format/param")));
        console.screenshot(QStringLiteral("rest-%1-path-completion").arg(theme));
        QTest::keyClick(path, Qt::Key_Escape);

        openHistory(console);
        auto* drawer = console.window->findChild<HistoryDrawer*>();
        hover(drawer->rows()[1]);
        QTRY_VERIFY(ToolTip::current() != nullptr);
        QTest::qWait(100);
        console.screenshot(QStringLiteral("rest-%1-history").arg(theme));
        drawer->closeDrawer();

        QTest::mouseClick(console.child<BusyButton>("examplesButton"), Qt::LeftButton);
        auto* examples = console.window->findChild<ExamplesDrawer*>();
        examples->sections()[5]->setExpanded(true);
        QTest::qWait(300);
        console.screenshot(QStringLiteral("rest-%1-examples").arg(theme));
    }
}

void RestConsoleTest::windowShowsTheConsoleUnderItsMenuKey() {
    MainWindow window(1600, 870, world().registry);
    window.loadInterface(viewCatalog());
    window.show();
    window.bus().publishSelectNode(world().current);
    window.bus().publishMenuSelect(QStringLiteral("REST"));
    auto* view = window.findChild<RestView*>();
    QVERIFY(view != nullptr);
    QVERIFY(view->isVisible());
    QTRY_VERIFY(view->history()->isLoaded());
    auto* body = window.findChild<JsonEditor*>(QStringLiteral("bodyEditor"));
    auto* viewer = window.findChild<JsonEditor*>(QStringLiteral("responseViewer"));
    // Each editor is 72 % of the window high, the two 20 px apart.
    QCOMPARE(body->height(), 626);
    QCOMPARE(viewer->x() - (body->x() + body->width()), 20);

    window.findChild<CodeEditor*>(QStringLiteral("pathEditor"))
        ->setText(QStringLiteral("_cat/indices?format=json"));
    QTest::mouseClick(window.findChild<BusyButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
    QTRY_VERIFY(!view->isSending());
    QVERIFY(viewer->text().startsWith(QLatin1Char('[')));
    window.findChild<CodeEditor*>(QStringLiteral("pathEditor"))->setText(QStringLiteral("/_cluster/health"));
    QTest::mouseClick(window.findChild<BusyButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
    QTRY_VERIFY(!view->isSending());
    QVERIFY(viewer->text().contains(QStringLiteral("\"cluster_name\"")));
}

void RestConsoleTest::windowScreenshotsInBothThemes() {
    VARNEL_SCREENSHOTS_ONLY();
    MainWindow window(1600, 870, world().registry);
    window.loadInterface(viewCatalog());
    window.show();
    window.bus().publishSelectNode(world().current);
    window.bus().publishMenuSelect(QStringLiteral("REST"));
    auto* view = window.findChild<RestView*>();
    QTRY_VERIFY(view->history()->isLoaded());
    window.findChild<CodeEditor*>(QStringLiteral("pathEditor"))->setText(QStringLiteral("/_cluster/health"));
    QTest::mouseClick(window.findChild<BusyButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
    QTRY_VERIFY(!view->isSending());
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        window.bus().publishUpdateTheme(theme);
        QTest::qWait(50);
        ConsoleWindow::screenshot(&window, QStringLiteral("rest-%1-window").arg(theme));
    }
}
