// The tasks view against the stand-in cluster over real HTTP, through the real bridge.
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "FakeCluster.h"
#include "Screenshots.h"
#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Operations.h"
#include "backend/service/ESService.h"
#include "frontend/helpers/DateTimeText.h"
#include "frontend/helpers/Download.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/WindowOperations.h"
#include "frontend/views/tasks/Task.h"
#include "frontend/widgets/Drawer.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/code/CodeBlock.h"
#include "frontend/widgets/feedback/Toast.h"
#include "frontend/widgets/table/DataTable.h"
#include "frontend/widgets/table/DataTableDelegate.h"

using nlohmann::json;
using namespace varnel;
using namespace varnel::frontend;

namespace {

constexpr std::int64_t kStart = 1714525387000;  // a whole second
const QString kNoClusterText = QStringLiteral("请先选择一个集群");

Connect connectTo(const std::string& name, const std::string& host) {
    Connect connect;
    connect.id = 1;
    connect.name = name;
    connect.host = host;
    return connect;
}

class NoWindowOperations : public WindowOperations {
public:
    void setSize(int, int) override {}
    void maximise() override {}
    void restore() override {}
    void minimise() override {}
    void quit() override {}
    void openUrl(const QString&) override {}
};

// One stand-in cluster with a single node and the tasks a test seeds.
struct Cluster {
    fakecluster::FakeCluster server;
    std::string nodeId;

    explicit Cluster(const std::string& nodeName) {
        server.setNodes({fakecluster::NodeSpec{.name = nodeName, .id = nodeName + "-id", .ip = "10.0.0.7"}});
        server.clearTasks();
        nodeId = nodeName + "-id";
        server.start();
    }
    std::string add(std::int64_t startMillis, bool cancellable, std::string parent = {}) {
        return server.addTask({.node = nodeId,
                               .action = "indices:data/write/reindex",
                               .startTimeMillis = startMillis,
                               .runningTimeNanos = 5000,
                               .cancellable = cancellable,
                               .parentTaskId = std::move(parent)});
    }
    int listings() const {
        int count = 0;
        for (const auto& request : server.requests()) {
            count += request.method == "GET" && request.path == "/_tasks" ? 1 : 0;
        }
        return count;
    }
    std::string cancelPath(const std::string& taskId) const { return "/_tasks/" + taskId + "/_cancel"; }
};

// The view in a window of its own, on the real bridge and cluster service.
struct Bench {
    bridge::AsyncRunner runner{
        bridge::makeRegistry({nullptr, nullptr, std::make_shared<ESService>(), nullptr})};
    EventBus bus;
    NoWindowOperations window;
    QWidget host;
    Task* view = nullptr;

    void open() {
        host.resize(1280, 800);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(16, 0, 16, 0);
        view = new Task(ViewContext{&runner, &bus, &window}, &host);
        layout->addWidget(view);
        host.show();
    }
    // What the connections view does on a card: make the cluster current, then announce it. Before
    // open() the view does not exist yet and loads the current cluster at creation.
    bool select(Cluster& cluster) {
        bool done = false;
        const std::string host = cluster.server.baseUrl();
        runner.call("service", "ESService", "SetConnect", json::array({"c", host, "", "", "", false, false}),
                    &this->host, [&done](const bridge::Reply&) { done = true; });
        if (!QTest::qWaitFor([&] { return done; })) {
            return false;
        }
        bus.publishSelectNode(connectTo("c", host));
        return true;
    }
    DataTable* table() const { return view->table(); }
    int rowCount() const { return table()->model()->loadedCount(); }
    QString cell(int viewRow, int column) const {
        return table()->model()->index(viewRow, column).data(Qt::DisplayRole).toString();
    }
    QString taskIdAt(int viewRow) const { return cell(viewRow, 0); }
    QPushButton* terminateButton(int viewRow) const {
        QWidget* cellWidget = table()->view()->indexWidget(table()->model()->index(viewRow, 9));
        return cellWidget != nullptr ? cellWidget->findChild<QPushButton*>(QStringLiteral("terminateButton"))
                                     : nullptr;
    }
    int viewRowOf(const std::string& taskId) const {
        for (int row = 0; row < table()->model()->rowCount(); ++row) {
            if (taskIdAt(row) == QString::fromStdString(taskId)) {
                return row;
            }
        }
        return -1;
    }
    QStringList toasts(ToastKind kind) const {
        QStringList texts;
        for (auto* toast : host.findChildren<ToastMessage*>()) {
            if (toast->kind() == kind) {
                texts << toast->text();
            }
        }
        return texts;
    }
    void clickHeader(int column) const {
        QHeaderView* header = table()->view()->horizontalHeader();
        const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    }
};

}  // namespace

class TaskViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutClusterShowsTheRefusalAndNoRows();
    void rowShowsItsCells();
    void terminateShowsTheReplyAndReloads();
    void errorStatusShowsTheBodyAndStillReloads();
    void okReplyListingFailuresOpensTheResult();
    void selectingAClusterClosesTheResultAndEmptiesFirst();
    void startTimeSortsByMilliseconds();
    void exportAfterSortingKeepsLoadOrderAndRawValues();
    void startTimeShowsWhole();
    void screenshots();
};

void TaskViewTest::withoutClusterShowsTheRefusalAndNoRows() {
    Bench bench;
    bench.open();
    QTRY_COMPARE(bench.toasts(ToastKind::Error), QStringList{kNoClusterText});
    QCOMPARE(bench.rowCount(), 0);
    QVERIFY(bench.table()->pager()->isVisible());
}

void TaskViewTest::rowShowsItsCells() {
    Cluster cluster("es-a");
    const std::string parent = cluster.add(kStart - 1000, true);
    const std::string child = cluster.add(kStart, false, parent);
    Bench bench;
    QVERIFY(bench.select(cluster));
    bench.open();
    QTRY_COMPARE(bench.rowCount(), 2);

    const int row = bench.viewRowOf(child);
    QVERIFY(row >= 0);
    const QStringList expected = {QString::fromStdString(child), QString::fromStdString(parent),
                                  QStringLiteral("es-a"),        QStringLiteral("10.0.0.7:9300"),
                                  QStringLiteral("transport"),   QStringLiteral("indices:data/write/reindex"),
                                  dateTimeText(json(kStart)),    QStringLiteral("5000"),
                                  QStringLiteral("否")};
    for (int column = 0; column < expected.size(); ++column) {
        QCOMPARE(bench.cell(row, column), expected[column]);
    }
    const auto* model = bench.table()->model();
    QCOMPARE(model->index(row, 5).data(JsonTableModel::TagKindRole).toInt(), static_cast<int>(TagKind::Info));
    QCOMPARE(model->index(row, 8).data(JsonTableModel::TagKindRole).toInt(), static_cast<int>(TagKind::Info));
    QVERIFY(!bench.terminateButton(row)->isEnabled());

    const int parentRow = bench.viewRowOf(parent);
    QCOMPARE(bench.cell(parentRow, 1), QString());  // no parent
    QCOMPARE(bench.cell(parentRow, 8), QStringLiteral("是"));
    QCOMPARE(model->index(parentRow, 8).data(JsonTableModel::TagKindRole).toInt(),
             static_cast<int>(TagKind::Error));
    QVERIFY(bench.terminateButton(parentRow)->isEnabled());
}

void TaskViewTest::terminateShowsTheReplyAndReloads() {
    Cluster cluster("es-a");
    const std::string task = cluster.add(kStart, true);
    cluster.add(kStart, false);
    // Held back a moment, so the overlay can be seen covering the table.
    cluster.server.addFault(
        {.method = "POST", .path = cluster.cancelPath(task), .delay = std::chrono::milliseconds(300)});
    Bench bench;
    QVERIFY(bench.select(cluster));
    bench.open();
    QTRY_COMPARE(bench.rowCount(), 2);
    const int listingsBefore = cluster.listings();

    QTest::mouseClick(bench.terminateButton(bench.viewRowOf(task)), Qt::LeftButton);
    QVERIFY(bench.view->overlay()->isActive());
    QTRY_VERIFY(bench.view->resultDrawer()->isOpen());
    QVERIFY(!bench.view->overlay()->isActive());
    const QString code = bench.view->resultCode()->code();
    QVERIFY2(code.startsWith(QStringLiteral("{\n \"nodes\": {\n  \"es-a-id\": {")), qPrintable(code));
    QVERIFY(code.contains(QString::fromStdString("\"" + task + "\"")));
    QCOMPARE(bench.view->resultDrawer()->title(), QStringLiteral("结果"));

    // The list is loaded again behind the panel, without the cancelled task.
    QTRY_COMPARE(cluster.listings(), listingsBefore + 1);
    QTRY_COMPARE(bench.rowCount(), 1);
    QVERIFY(bench.view->resultDrawer()->isOpen());
}

void TaskViewTest::errorStatusShowsTheBodyAndStillReloads() {
    Cluster cluster("es-a");
    const std::string task = cluster.add(kStart, true);
    const std::string body =
        R"({"error":{"root_cause":[],"type":"resource_not_found_exception","reason":"task is not found"},"status":404})";
    cluster.server.addFault(
        {.method = "POST", .path = cluster.cancelPath(task), .status = 404, .body = body});
    Bench bench;
    QVERIFY(bench.select(cluster));
    bench.open();
    QTRY_COMPARE(bench.rowCount(), 1);
    const int listingsBefore = cluster.listings();

    QTest::mouseClick(bench.terminateButton(0), Qt::LeftButton);
    QTRY_COMPARE(bench.toasts(ToastKind::Error), QStringList{QString::fromStdString(body)});
    QTRY_COMPARE(cluster.listings(), listingsBefore + 1);
    QVERIFY(!bench.view->resultDrawer()->isOpen());
    QVERIFY(!bench.view->overlay()->isActive());
    QCOMPARE(bench.view->resultCode()->code(), QString());
}

void TaskViewTest::okReplyListingFailuresOpensTheResult() {
    Cluster cluster("es-a");
    const std::string task = cluster.add(kStart, true);
    cluster.server.addFault(
        {.method = "POST",
         .path = cluster.cancelPath(task),
         .status = 200,
         .body = R"({"nodes":{},"node_failures":[{"type":"failed_node_exception","reason":"gone"}]})"});
    Bench bench;
    QVERIFY(bench.select(cluster));
    bench.open();
    QTRY_COMPARE(bench.rowCount(), 1);

    QTest::mouseClick(bench.terminateButton(0), Qt::LeftButton);
    QTRY_VERIFY(bench.view->resultDrawer()->isOpen());
    QCOMPARE(bench.view->resultCode()->code(), QStringLiteral("{\n"
                                                              " \"node_failures\": [\n"
                                                              "  {\n"
                                                              "   \"reason\": \"gone\",\n"
                                                              "   \"type\": \"failed_node_exception\"\n"
                                                              "  }\n"
                                                              " ],\n"
                                                              " \"nodes\": {}\n"
                                                              "}"));
    QVERIFY(bench.toasts(ToastKind::Error).isEmpty());
}

void TaskViewTest::selectingAClusterClosesTheResultAndEmptiesFirst() {
    Cluster first("es-a");
    const std::string task = first.add(kStart, true);
    first.add(kStart, false);
    Cluster second("es-b");
    second.add(kStart, false);
    second.add(kStart, false);
    second.add(kStart, false);
    second.server.addFault({.method = "GET", .path = "/_tasks", .delay = std::chrono::milliseconds(400)});
    Bench bench;
    bench.open();
    QVERIFY(bench.select(first));
    QTRY_COMPARE(bench.rowCount(), 2);
    QTest::mouseClick(bench.terminateButton(bench.viewRowOf(task)), Qt::LeftButton);
    QTRY_VERIFY(bench.view->resultDrawer()->isOpen());
    QTRY_COMPARE(bench.rowCount(), 1);

    QVERIFY(bench.select(second));
    QVERIFY(!bench.view->resultDrawer()->isOpen());
    QCOMPARE(bench.view->resultCode()->code(), QString());
    QCOMPARE(bench.rowCount(), 0);
    QVERIFY(!bench.view->isBusy());
    QTRY_COMPARE(bench.rowCount(), 3);
    QCOMPARE(bench.cell(0, 2), QStringLiteral("es-b"));
}

void TaskViewTest::startTimeSortsByMilliseconds() {
    Cluster cluster("es-a");
    // One second apart at most: the shown texts are equal, only the milliseconds tell them apart.
    const std::string late = cluster.add(kStart + 900, true);
    const std::string early = cluster.add(kStart, false);
    const std::string middle = cluster.add(kStart + 300, true);
    Bench bench;
    QVERIFY(bench.select(cluster));
    bench.open();
    QTRY_COMPARE(bench.rowCount(), 3);
    auto order = [&] {
        QStringList ids;
        for (int row = 0; row < 3; ++row) {
            ids << bench.taskIdAt(row);
        }
        return ids;
    };
    auto ids = [](std::initializer_list<std::string> tasks) {
        QStringList list;
        for (const auto& task : tasks) {
            list << QString::fromStdString(task);
        }
        return list;
    };
    const QStringList loaded = order();
    QCOMPARE(bench.cell(0, 6), bench.cell(1, 6));

    bench.clickHeader(6);
    QCOMPARE(order(), ids({late, middle, early}));
    bench.clickHeader(6);
    QCOMPARE(order(), ids({early, middle, late}));
    bench.clickHeader(6);
    QCOMPARE(order(), loaded);
    // Flags compare equal: sorting by them keeps the loaded order.
    bench.clickHeader(8);
    QCOMPARE(order(), loaded);
}

void TaskViewTest::exportAfterSortingKeepsLoadOrderAndRawValues() {
    Cluster cluster("es-a");
    const std::string late = cluster.add(kStart + 900, true);
    const std::string early = cluster.add(kStart, false, late);
    QTemporaryDir downloads;
    setDownloadsFolder(downloads.path());
    Bench bench;
    QVERIFY(bench.select(cluster));
    bench.open();
    QTRY_COMPARE(bench.rowCount(), 2);
    bench.clickHeader(6);
    bench.clickHeader(6);  // ascending: the early task first on screen
    QCOMPARE(bench.taskIdAt(0), QString::fromStdString(early));
    const QStringList loadOrder = {
        QString::fromStdString(bench.table()->rows()[0]["task_id"].get<std::string>()),
        QString::fromStdString(bench.table()->rows()[1]["task_id"].get<std::string>())};
    QCOMPARE(loadOrder.first(), QString::fromStdString(late));  // as the cluster listed them

    QTest::mouseClick(bench.view->findChild<QPushButton*>(QStringLiteral("exportButton")), Qt::LeftButton);
    QFile file(downloads.filePath(QStringLiteral("任务列表.csv")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString expected =
        QStringLiteral("任务id,父任务id,任务节点,IP,类型,任务行为,开始时间,运行时间,是否可取消,操作\n") +
        QString::fromStdString(late) +
        QStringLiteral(",,es-a,10.0.0.7:9300,transport,indices:data/write/reindex,") +
        QString::number(kStart + 900) + QStringLiteral(",5000,true,\n") + QString::fromStdString(early) +
        QLatin1Char(',') + QString::fromStdString(late) +
        QStringLiteral(",es-a,10.0.0.7:9300,transport,indices:data/write/reindex,") +
        QString::number(kStart) + QStringLiteral(",5000,false,");
    QCOMPARE(QString::fromUtf8(file.readAll()), expected);
    setDownloadsFolder(QString());
}

void TaskViewTest::startTimeShowsWhole() {
    Cluster cluster("es-a");
    cluster.add(kStart, false, cluster.add(kStart - 1000, true));
    Bench bench;
    QVERIFY(bench.select(cluster));
    bench.open();
    QTableView* view = bench.table()->view();
    const int parentColumn = 1;
    const int startColumn = 6;
    bench.host.resize(1540, 800);  // the content area of a window at its first width, 1600
    QTRY_COMPARE(bench.rowCount(), 2);
    QTRY_COMPARE(view->horizontalHeader()->length(), view->viewport()->width());
    for (int row = 0; row < 2; ++row) {
        QVERIFY(view->horizontalHeader()->sectionSize(startColumn) >=
                view->fontMetrics().horizontalAdvance(bench.cell(row, startColumn)) +
                    2 * DataTableDelegate::cellPadding);
    }
    // The room came from the parent id, which is short or empty.
    QVERIFY(view->horizontalHeader()->sectionSize(parentColumn) <
            view->horizontalHeader()->sectionSize(startColumn));
}

void TaskViewTest::screenshots() {
    VARNEL_SCREENSHOTS_ONLY();
    fakecluster::FakeCluster demo;
    demo.seedDemo();
    demo.start();
    Bench bench;
    bool done = false;
    bench.runner.call("service", "ESService", "SetConnect",
                      json::array({"demo", demo.baseUrl(), "", "", "", false, false}), &bench.host,
                      [&done](const bridge::Reply&) { done = true; });
    QTRY_VERIFY(done);
    bench.open();
    QTRY_VERIFY(bench.rowCount() > 0);
    for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        QTest::qWait(50);
        varnel::test::saveScreenshot(&bench.host, QStringLiteral("tasks-") + Theme::settingName(theme));
    }
    int cancellable = -1;
    for (int row = 0; row < bench.table()->model()->rowCount() && cancellable < 0; ++row) {
        if (bench.terminateButton(row)->isEnabled()) {
            cancellable = row;
        }
    }
    QVERIFY(cancellable >= 0);
    QTest::mouseClick(bench.terminateButton(cancellable), Qt::LeftButton);
    QTRY_VERIFY(bench.view->resultDrawer()->isOpen());
    for (ThemeName theme : {ThemeName::Dark, ThemeName::Light}) {
        Theme::instance().setName(theme);
        QTest::qWait(400);  // the panel has slid in
        varnel::test::saveScreenshot(&bench.host,
                                     QStringLiteral("tasks-result-") + Theme::settingName(theme));
    }
}

QTEST_MAIN(TaskViewTest)
#include "TaskViewTest.moc"
