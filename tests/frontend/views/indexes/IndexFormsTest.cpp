#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <nlohmann/json.hpp>

#include "IndexHarness.h"
#include "IndexTests.h"
#include "frontend/views/indexes/AddDocumentDrawer.h"
#include "frontend/views/indexes/CreateIndexDrawer.h"
#include "frontend/views/indexes/DumpDrawer.h"
#include "frontend/views/indexes/ExportDrawer.h"
#include "frontend/widgets/BusyButton.h"

using namespace varnel::frontend;
using nlohmann::json;
using varnel::test::IndexHarness;

namespace {

constexpr qint64 kStart = 1717200000;

void typeInto(QWidget* field, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->clear();
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(field)) {
        area->clear();
    }
    // Key clicks cover ASCII only; other text arrives as an input method would deliver it.
    bool ascii = true;
    for (const QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
    }
    if (ascii) {
        QTest::keyClicks(field, text);
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(field)) {
        area->insertPlainText(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->insert(text);
    }
}

void click(const IndexHarness& h, const char* name) {
    auto* button = h.child<QPushButton>(QString::fromLatin1(name));
    QVERIFY2(button != nullptr, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

void IndexFormsTest::createIndexValidation() {
    IndexHarness h;
    auto* drawer = h.child<CreateIndexDrawer>(QStringLiteral("createIndexDrawer"));
    click(h, "addIndexButton");
    QTRY_VERIFY(drawer->isOpen());
    QCOMPARE(drawer->title(), QStringLiteral("创建索引"));
    QCOMPARE(h.child<QLineEdit>(QStringLiteral("createShards"))->text(), QStringLiteral("1"));
    QCOMPARE(h.child<QLineEdit>(QStringLiteral("createReplicas"))->text(), QStringLiteral("0"));
    QCOMPARE(h.child<QPlainTextEdit>(QStringLiteral("createMapping"))->placeholderText(),
             CreateIndexDrawer::mappingPlaceholder());
    QVERIFY(CreateIndexDrawer::mappingPlaceholder().contains(
        QStringLiteral("\r\n    \"created_at\": {\r\n      \"type\": \"date\",\r\n")));

    // An empty name: its message, the toast, nothing sent.
    click(h, "createSave");
    QVERIFY(h.child<QLabel>(QStringLiteral("createNameMessage"))->isVisible());
    QCOMPARE(h.child<QLabel>(QStringLiteral("createNameMessage"))->text(), QStringLiteral("请输入索引名称"));
    QVERIFY(h.hasToast(ToastKind::Error, QStringLiteral("请填写所有必填字段")));

    // An emptied shard count fails as well; the name's message goes once a name is typed.
    typeInto(h.child<QLineEdit>(QStringLiteral("createName")), QStringLiteral("logs"));
    QVERIFY(!h.child<QLabel>(QStringLiteral("createNameMessage"))->isVisible());
    h.child<QLineEdit>(QStringLiteral("createShards"))->clear();
    h.clearToasts();
    click(h, "createSave");
    QVERIFY(h.child<QLabel>(QStringLiteral("createShardsMessage"))->isVisible());
    QCOMPARE(h.child<QLabel>(QStringLiteral("createShardsMessage"))->text(), QStringLiteral("请输入主分片"));
    QVERIFY(h.hasToast(ToastKind::Error, QStringLiteral("请填写所有必填字段")));

    // Losing focus checks the field too.
    auto* replicas = h.child<QLineEdit>(QStringLiteral("createReplicas"));
    replicas->setFocus();
    replicas->clear();
    h.child<QLineEdit>(QStringLiteral("createName"))->setFocus();
    QTRY_VERIFY(h.child<QLabel>(QStringLiteral("createReplicasMessage"))->isVisible());
    typeInto(replicas, QStringLiteral("0"));
    typeInto(h.child<QLineEdit>(QStringLiteral("createShards")), QStringLiteral("1"));

    typeInto(h.child<QPlainTextEdit>(QStringLiteral("createMapping")), QStringLiteral("abc"));
    h.clearToasts();
    click(h, "createSave");
    QVERIFY(h.hasToast(ToastKind::Error, QStringLiteral("mapping不是合法的json格式")));
    QVERIFY(drawer->isOpen());
    QTest::qWait(50);
    QCOMPARE(h.cluster().requestCount(), 0u);
}

void IndexFormsTest::createIndexSuccessAndRefusal() {
    IndexHarness h;
    auto* drawer = h.child<CreateIndexDrawer>(QStringLiteral("createIndexDrawer"));
    click(h, "addIndexButton");
    typeInto(h.child<QLineEdit>(QStringLiteral("createName")), QStringLiteral("logs"));
    click(h, "createSave");
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(h.hasToast(ToastKind::Success, QStringLiteral("索引【logs】创建成功")));
    QTRY_VERIFY(!drawer->isOpen());
    QCOMPARE(h.requests(), (QStringList{QStringLiteral("PUT /logs"), QStringLiteral("GET /_cat/indices")}));
    QVERIFY(json::parse(h.cluster().requests().front().body) ==
            json::parse(R"({"settings":{"number_of_shards":1,"number_of_replicas":0}})"));
    QCOMPARE(h.shownColumn("index"), QStringList{QStringLiteral("logs")});

    // The same again: the cluster's refusal, the drawer closes and keeps its values.
    h.cluster().clearRequests();
    typeInto(h.child<QPlainTextEdit>(QStringLiteral("createMapping")),
             QStringLiteral("{\"properties\": {}}"));
    click(h, "addIndexButton");
    QTRY_VERIFY(drawer->isOpen());
    click(h, "createSave");
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(!drawer->isOpen());
    QTRY_VERIFY(h.toasts().filter(QStringLiteral("resource_already_exists_exception")).size() == 1);
    QVERIFY(h.toasts()
                .filter(QStringLiteral("resource_already_exists_exception"))
                .first()
                .startsWith(QStringLiteral("error:{")));
    QCOMPARE(h.requests(), QStringList{QStringLiteral("PUT /logs")});
    click(h, "addIndexButton");
    QTRY_VERIFY(drawer->isOpen());
    QCOMPARE(h.child<QLineEdit>(QStringLiteral("createName"))->text(), QStringLiteral("logs"));
    QCOMPARE(h.child<QPlainTextEdit>(QStringLiteral("createMapping"))->toPlainText(),
             QStringLiteral("{\"properties\": {}}"));
}

void IndexFormsTest::addDocumentValidationAndOutcomes() {
    IndexHarness h;
    h.cluster().createIndex("web");
    h.search();
    auto* drawer = h.child<AddDocumentDrawer>(QStringLiteral("addDocumentDrawer"));
    auto* doc = h.child<QPlainTextEdit>(QStringLiteral("addDocContent"));
    QVERIFY(h.chooseRowAction(QStringLiteral("web"), QStringLiteral("addDocument")));
    QTRY_VERIFY(drawer->isOpen());
    QCOMPARE(drawer->index(), QStringLiteral("web"));
    h.cluster().clearRequests();

    click(h, "addDocSave");
    QVERIFY(h.hasToast(ToastKind::Error, QStringLiteral("请输入文档内容")));
    QVERIFY(h.child<QLabel>(QStringLiteral("addDocContentMessage"))->isVisible());
    typeInto(doc, QStringLiteral("{\"a\":"));
    click(h, "addDocSave");
    QVERIFY(h.hasToast(ToastKind::Error, QStringLiteral("文档内容不是合法的json")));
    QVERIFY(drawer->isOpen());
    QTest::qWait(50);
    QVERIFY(h.requests().isEmpty());

    // Any JSON value passes the check; the cluster refuses a list, and the form is emptied.
    typeInto(doc, QStringLiteral("[1]"));
    h.clearToasts();
    click(h, "addDocSave");
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(!drawer->isOpen());
    QTRY_VERIFY(h.toasts().filter(QStringLiteral("mapper_parsing_exception")).size() == 1);
    QCOMPARE(h.requests(), QStringList{QStringLiteral("POST /web/_doc")});
    QCOMPARE(doc->toPlainText(), QString());
    QCOMPARE(drawer->index(), QString());

    QVERIFY(h.chooseRowAction(QStringLiteral("web"), QStringLiteral("addDocument")));
    QTRY_VERIFY(drawer->isOpen());
    QVERIFY(!h.child<QLabel>(QStringLiteral("addDocContentMessage"))->isVisible());
    typeInto(doc, QStringLiteral("{\"title\": \"你好\"}"));
    h.cluster().clearRequests();
    click(h, "addDocSave");
    QVERIFY(h.waitIdle());
    QTRY_VERIFY(!drawer->isOpen());
    QCOMPARE(h.cluster().documentCount("web"), 1u);
    QCOMPARE(h.requests(),
             (QStringList{QStringLiteral("POST /web/_doc"), QStringLiteral("GET /_cat/indices")}));
    QCOMPARE(h.cluster().requests().front().body, std::string("{\"title\": \"你好\"}"));
    const QStringList added = h.toasts().filter(QStringLiteral("success:文档添加成功，id："));
    QCOMPARE(added.size(), 1);
    QVERIFY(added.first().size() > QStringLiteral("success:文档添加成功，id：").size());
}

void IndexFormsTest::exportWritesIntoDownloads() {
    IndexHarness h;
    h.cluster().createIndex("web");
    h.cluster().addDocuments("web",
                             {R"({"kind":"a","n":1})", R"({"kind":"b","n":2})", R"({"kind":"a","n":3})"});
    auto* drawer = h.child<ExportDrawer>(QStringLiteral("exportDrawer"));
    qint64 now = kStart;
    drawer->setClock([&now] { return now; });
    click(h, "backupButton");
    QTRY_VERIFY(drawer->isOpen());
    click(h, "exportStart");
    QVERIFY(h.hasToast(ToastKind::Error, QStringLiteral("请填写索引名")));
    QVERIFY(!QDir(h.downloads()).exists() || QDir(h.downloads()).isEmpty());

    typeInto(h.child<QLineEdit>(QStringLiteral("exportIndexName")), QStringLiteral("web"));
    click(h, "exportStart");
    const QString path = QDir(h.downloads()).filePath(QStringLiteral("web-%1.json").arg(kStart));
    const QString started =
        QStringLiteral("开始下载，请不要退出...数据json位置：") + QDir::toNativeSeparators(path);
    QVERIFY(h.hasToast(ToastKind::Info, started));
    QCOMPARE(drawer->message(), started);
    QTRY_VERIFY(!drawer->isExporting());
    QCOMPARE(drawer->message(), QStringLiteral("备份成功"));
    QVERIFY(h.hasToast(ToastKind::Success, QStringLiteral("备份成功")));
    QCOMPARE(json::parse(readFile(path).toStdString()).size(), 3u);
    QVERIFY(drawer->isOpen());

    // A term clause selects documents; the form keeps the name.
    now = kStart + 5;
    typeInto(h.child<QPlainTextEdit>(QStringLiteral("exportDsl")),
             QStringLiteral("{\"term\": {\"kind\": \"a\"}}"));
    click(h, "exportStart");
    QTRY_VERIFY(!drawer->isExporting());
    const json selected = json::parse(
        readFile(QDir(h.downloads()).filePath(QStringLiteral("web-%1.json").arg(now))).toStdString());
    QVERIFY2(selected == json::parse(R"([{"kind":"a","n":1},{"kind":"a","n":3}])"), selected.dump().c_str());

    // A failing export names the service's error on the message line.
    now = kStart + 9;
    typeInto(h.child<QLineEdit>(QStringLiteral("exportIndexName")), QStringLiteral("missing"));
    click(h, "exportStart");
    QTRY_VERIFY(!drawer->isExporting());
    const QString refused =
        QStringLiteral("初始搜索请求返回非 200 状态码: index_not_found_exception: no such index [missing]");
    QCOMPARE(drawer->message(), refused);
    QVERIFY(h.hasToast(ToastKind::Error, refused));
}

// A row's "转储" writes the two files into the folder; "从转储恢复" creates a new index from
// them, refuses a name that exists, and the form keeps what was typed for the run.
void IndexFormsTest::dumpAndRestoreFromTheView() {
    IndexHarness h;
    h.cluster().createIndex("web");
    h.cluster().addDocuments("web", {R"({"kind":"a","n":1})", R"({"kind":"b","n":2})"});
    h.search();
    auto* drawer = h.child<DumpDrawer>(QStringLiteral("dumpDrawer"));
    drawer->setClock([] { return kStart; });
    QVERIFY(h.chooseRowAction(QStringLiteral("web"), QStringLiteral("dumpIndex")));
    QTRY_VERIFY(drawer->isOpen());
    auto* folder = h.child<QLineEdit>(QStringLiteral("dumpFolder"));
    QCOMPARE(folder->text(), QDir::toNativeSeparators(
                                 QDir(h.downloads()).filePath(QStringLiteral("web-dump-%1").arg(kStart))));
    click(h, "dumpStart");
    QTRY_VERIFY(!drawer->isRunning());
    QCOMPARE(drawer->message(), QStringLiteral("转储成功"));
    const QString dumped = folder->text();
    QVERIFY(QFile::exists(QDir(dumped).filePath(QStringLiteral("index.json"))));
    QCOMPARE(readFile(QDir(dumped).filePath(QStringLiteral("documents.ndjson"))).count('\n'), qsizetype{4});

    click(h, "restoreDumpButton");
    QVERIFY(drawer->isRestoring());
    QCOMPARE(folder->text(), QString());
    typeInto(h.child<QLineEdit>(QStringLiteral("dumpIndexName")), QStringLiteral("web"));
    typeInto(folder, dumped);
    click(h, "dumpStart");
    QTRY_VERIFY(!drawer->isRunning());
    QVERIFY2(drawer->message().contains(QStringLiteral("已存在")), qPrintable(drawer->message()));
    QVERIFY(h.hasToast(ToastKind::Error, drawer->message()));

    typeInto(h.child<QLineEdit>(QStringLiteral("dumpIndexName")), QStringLiteral("web-copy"));
    click(h, "dumpStart");
    QTRY_VERIFY(!drawer->isRunning());
    QCOMPARE(drawer->message(), QStringLiteral("已恢复 2 个文档，失败 0 个"));
    QVERIFY(h.hasToast(ToastKind::Success, QStringLiteral("恢复完成")));
    QTRY_COMPARE(h.cluster().documentCount("web-copy"), 2u);

    // A dump in between keeps the restore form as typed.
    QVERIFY(h.chooseRowAction(QStringLiteral("web"), QStringLiteral("dumpIndex")));
    QVERIFY(!drawer->isRestoring());
    click(h, "restoreDumpButton");
    QCOMPARE(h.child<QLineEdit>(QStringLiteral("dumpIndexName"))->text(), QStringLiteral("web-copy"));
    QCOMPARE(folder->text(), dumped);
}

void IndexFormsTest::exportKeepsHostileNamesInsideTheFolder() {
    IndexHarness h;
    auto* drawer = h.child<ExportDrawer>(QStringLiteral("exportDrawer"));
    drawer->setClock([] { return kStart; });
    click(h, "backupButton");
    typeInto(h.child<QLineEdit>(QStringLiteral("exportIndexName")), QStringLiteral("../../evil\\x"));
    click(h, "exportStart");
    QTRY_VERIFY(!drawer->isExporting());
    // The one file written is in the downloads folder, whatever the name said.
    QStringList written;
    for (QDirIterator it(h.folder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        written.append(QDir(h.folder()).relativeFilePath(it.next()));
    }
    QCOMPARE(written, QStringList{QStringLiteral("home/user/Downloads/____evil_x-%1.json").arg(kStart)});
    QVERIFY(h.cluster().requestCount() >= 1u);
    QVERIFY(QString::fromStdString(h.cluster().lastRequest()->path).contains(QStringLiteral("evil")));
}

void IndexFormsTest::exportBusyBlocksTheToolbarButton() {
    IndexHarness h;
    h.cluster().createIndex("web");
    h.cluster().addDocument("web", R"({"a":1})");
    h.cluster().addFault({.method = "POST", .path = "/web/_search", .delay = std::chrono::milliseconds(600)});
    auto* drawer = h.child<ExportDrawer>(QStringLiteral("exportDrawer"));
    auto* backup = h.child<BusyButton>(QStringLiteral("backupButton"));
    click(h, "backupButton");
    typeInto(h.child<QLineEdit>(QStringLiteral("exportIndexName")), QStringLiteral("web"));
    click(h, "exportStart");
    QVERIFY(backup->isBusy());
    QVERIFY(h.child<BusyButton>(QStringLiteral("exportStart"))->isBusy());
    click(h, "exportCancel");
    QTRY_VERIFY(!drawer->isOpen());
    click(h, "backupButton");
    QTest::qWait(100);
    QVERIFY(!drawer->isOpen());  // cannot be reopened while the export runs
    QTRY_VERIFY(!backup->isBusy());
    QCOMPARE(drawer->message(), QStringLiteral("备份成功"));
    click(h, "backupButton");
    QTRY_VERIFY(drawer->isOpen());
}
