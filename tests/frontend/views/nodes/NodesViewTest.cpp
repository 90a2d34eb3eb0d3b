#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "ClusterViewFixture.h"
#include "backend/service/ESService.h"
#include "frontend/helpers/Download.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/nodes/Nodes.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/UsageBar.h"
#include "frontend/widgets/table/DataTable.h"
#include "frontend/widgets/table/DataTableDelegate.h"
#include "frontend/widgets/table/DataTableHeader.h"

using namespace varnel;
using namespace varnel::frontend;
using nlohmann::json;
using varnel::test::ClusterViewFixture;
using varnel::test::hasToast;

namespace {

constexpr int kHeapColumn = 4;

struct NodesFixture : ClusterViewFixture {
    Nodes* nodes = nullptr;

    // The view as the shell creates it, after its first load.
    Nodes* create() {
        nodes = new Nodes(context());
        place(nodes);
        QSignalSpy loaded(nodes, &Nodes::loaded);
        loaded.wait(5000);
        return nodes;
    }
    bool reload() {
        QSignalSpy loaded(nodes, &Nodes::loaded);
        QTest::mouseClick(nodes->findChild<QWidget*>(QStringLiteral("refreshButton")), Qt::LeftButton);
        return loaded.wait(5000);
    }
    JsonTableModel* model() const { return nodes->table()->model(); }
    QString count() const { return nodes->findChild<QLabel*>(QStringLiteral("nodeCount"))->text(); }
    // The values of a column on view, top to bottom.
    QStringList shown(const char* key) const {
        QStringList values;
        for (int row = 0; row < model()->rowCount(); ++row) {
            const json& record = model()->rows()[static_cast<std::size_t>(model()->loadedRow(row))];
            values << QString::fromStdString(
                record.value(key, json()).is_string() ? record[key].get<std::string>() : std::string("null"));
        }
        return values;
    }
};

QStringList texts(std::initializer_list<const char*> utf8) {
    QStringList out;
    for (const char* text : utf8) {
        out << QString::fromUtf8(text);
    }
    return out;
}

fakecluster::NodeSpec nodeWithHeap(const std::string& name, std::optional<std::string> heap) {
    fakecluster::NodeSpec node;
    node.name = name;
    node.columns["heap.percent"] = std::move(heap);
    return node;
}

void clickHeader(DataTable* table, int section) {
    QHeaderView* header = table->view()->horizontalHeader();
    const QPoint centre(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

}  // namespace

class NodesViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void beforeAnySelectionShowsTheGuardAndNoRows();
    void cellsShowTagsBarsAndTheMemorySummary();
    void usageBarColours_data();
    void usageBarColours();
    void titlesShowWholeAndTheSummaryTakesTheRoom();
    void sortsTextsAsTexts();
    void pagesAndExportsEveryNodeInLoadOrder();
    void reloadsOnSelectionWhileHiddenAndDropsOvertakenReplies();
    void failedReloadKeepsTheRows();
    void diskBarsFollowTheWatermarks();
    void screenshots();
};

void NodesViewTest::beforeAnySelectionShowsTheGuardAndNoRows() {
    NodesFixture f;
    f.create();
    QVERIFY(hasToast(f.nodes, QStringLiteral("请先选择一个集群")));
    QCOMPARE(f.count(), QStringLiteral("共计0个"));
    QCOMPARE(f.model()->rowCount(), 0);
    QVERIFY(!f.nodes->findChild<LoadingOverlay*>()->isActive());
    QCOMPARE(f.cluster.requestCount(), std::size_t{0});
}

void NodesViewTest::cellsShowTagsBarsAndTheMemorySummary() {
    NodesFixture f;
    f.selectCluster();
    f.create();
    QAbstractItemModelTester tester(f.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(f.count(), QStringLiteral("共计3个"));
    QCOMPARE(f.shown("name"), texts({"es-node-1", "es-node-2", "es-node-3"}));
    QStringList titles;
    for (const Column& column : f.nodes->table()->columns()) {
        titles << column.title;
    }
    QCOMPARE(titles.join(QLatin1Char(',')),
             QStringLiteral(
                 "IP,名称,角色,主节点,堆使用率,内存使用率,磁盘使用率,CPU使用率,5m负载,内存使用,段总数"));

    const auto cell = [&](int row, int column) { return f.model()->index(row, column); };
    // The elected master says 是 in green, every other node 否 in grey.
    QCOMPARE(cell(0, 3).data().toString(), QStringLiteral("是"));
    QCOMPARE(cell(0, 3).data(JsonTableModel::TagKindRole).toInt(), int(TagKind::Success));
    QCOMPARE(cell(1, 3).data().toString(), QStringLiteral("否"));
    QCOMPARE(cell(1, 3).data(JsonTableModel::TagKindRole).toInt(), int(TagKind::Default));
    QCOMPARE(cell(2, 2).data().toString(), QStringLiteral("dir"));
    QCOMPARE(cell(2, 2).data(JsonTableModel::TagKindRole).toInt(), int(TagKind::Info));
    for (int column = 4; column <= 7; ++column) {
        QCOMPARE(cell(0, column).data(JsonTableModel::CellKindRole).toInt(), int(CellKind::UsageBar));
    }
    const json& first = f.model()->rows()[0];
    QCOMPARE(cell(0, kHeapColumn).data(JsonTableModel::UsageRole).toDouble(),
             std::stod(first["heap.percent"].get<std::string>()));
    QCOMPARE(cell(0, 9).data().toString(),
             QStringLiteral("字段: %1 | 查询: %2 | 请求: %3 | 段: %4")
                 .arg(QString::fromStdString(first["fielddataMemory"].get<std::string>()),
                      QString::fromStdString(first["queryCacheMemory"].get<std::string>()),
                      QString::fromStdString(first["requestCacheMemory"].get<std::string>()),
                      QString::fromStdString(first["segmentsMemory"].get<std::string>())));
    QCOMPARE(cell(0, 9).data(Qt::ToolTipRole).toString(), cell(0, 9).data().toString());
    QCOMPARE(cell(0, 10).data().toString(), QStringLiteral("165"));
}

void NodesViewTest::usageBarColours_data() {
    QTest::addColumn<QString>("heap");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("percent");
    QTest::newRow("59") << QStringLiteral("59") << int(TagKind::Success) << 59.0;
    QTest::newRow("60") << QStringLiteral("60") << int(TagKind::Warning) << 60.0;
    QTest::newRow("79") << QStringLiteral("79") << int(TagKind::Warning) << 79.0;
    QTest::newRow("80") << QStringLiteral("80") << int(TagKind::Error) << 80.0;
    QTest::newRow("100") << QStringLiteral("100") << int(TagKind::Error) << 100.0;
    QTest::newRow("null") << QString() << int(TagKind::Success) << 0.0;
    QTest::newRow("not a number") << QStringLiteral("n/a") << int(TagKind::Error) << 0.0;
}

void NodesViewTest::usageBarColours() {
    QFETCH(QString, heap);
    QFETCH(int, kind);
    QFETCH(double, percent);
    NodesFixture f;
    f.cluster.setNodes({nodeWithHeap(
        "only", heap.isNull() ? std::nullopt : std::optional<std::string>(heap.toStdString()))});
    f.selectCluster();
    f.create();
    QCOMPARE(f.model()->rowCount(), 1);
    const QModelIndex cell = f.model()->index(0, kHeapColumn);
    const json raw = cell.data(JsonTableModel::RawValueRole).value<json>();
    QCOMPARE(raw.is_null(), heap.isNull());  // the cluster's null reaches the bar as null
    const Usage usage = usageOf(raw);
    QCOMPARE(int(usage.kind), kind);
    QCOMPARE(usage.percent, percent);
    QCOMPARE(cell.data(JsonTableModel::UsageRole).toDouble(), percent);
    // The painted bar carries the colour of its kind, even with nothing to fill.
    const QImage image =
        f.nodes->table()->view()->viewport()->grab(f.nodes->table()->view()->visualRect(cell)).toImage();
    const QColor colours[] = {Theme::instance().palette().success, Theme::instance().palette().warning,
                              Theme::instance().palette().error};
    const QColor expected = kind == int(TagKind::Success)   ? colours[0]
                            : kind == int(TagKind::Warning) ? colours[1]
                                                            : colours[2];
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <
               24;
    };
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            painted += near(image.pixelColor(x, y), expected) ? 1 : 0;
        }
    }
    QCOMPARE(painted > 0, percent > 0 || kind == int(TagKind::Error));
}

void NodesViewTest::titlesShowWholeAndTheSummaryTakesTheRoom() {
    NodesFixture f;
    f.selectCluster();
    f.host.resize(1600, 800);
    f.create();
    DataTable* table = f.nodes->table();
    auto* header = static_cast<DataTableHeader*>(table->view()->horizontalHeader());
    const QList<Column>& columns = table->columns();
    int total = 0;
    for (int i = 0; i < columns.size(); ++i) {
        // Every title fits with its sort arrows ("5m负载" included).
        QVERIFY2(header->sectionSize(i) >= header->titleWidth(i), qPrintable(columns[i].title));
        total += header->sectionSize(i);
    }
    const int memory = 9;
    const int segments = 10;
    const QString summary = f.model()->index(0, memory).data().toString();
    QVERIFY(header->sectionSize(memory) >=
            table->view()->fontMetrics().horizontalAdvance(summary) + 2 * DataTableDelegate::cellPadding);
    // The segment count keeps its own width; the summary takes the room that is left.
    QCOMPARE(header->sectionSize(segments), std::max(60, header->titleWidth(segments)));
    QCOMPARE(total, table->view()->viewport()->width());
    // Widening a column takes the room from the summary, never from the segment count.
    const int summaryWidth = header->sectionSize(memory);
    QVERIFY(summaryWidth > 340 + 20);
    header->resizeSection(0, header->sectionSize(0) + 20);
    QCOMPARE(header->sectionSize(memory), summaryWidth - 20);
    QCOMPARE(header->sectionSize(segments), std::max(60, header->titleWidth(segments)));
    QCOMPARE(header->length(), table->view()->viewport()->width());
}

void NodesViewTest::sortsTextsAsTexts() {
    NodesFixture f;
    f.cluster.setNodes({nodeWithHeap("a", "9"), nodeWithHeap("b", "45"), nodeWithHeap("c", "100")});
    f.selectCluster();
    f.create();
    clickHeader(f.nodes->table(), kHeapColumn);
    QCOMPARE(f.shown("heap.percent"), texts({"9", "45", "100"}));  // descending, as texts
    clickHeader(f.nodes->table(), kHeapColumn);
    QCOMPARE(f.shown("heap.percent"), texts({"100", "45", "9"}));
    clickHeader(f.nodes->table(), kHeapColumn);
    QCOMPARE(f.shown("name"), texts({"a", "b", "c"}));
    // "内存使用" names no field of a row and does not sort.
    clickHeader(f.nodes->table(), 9);
    QCOMPARE(f.shown("name"), texts({"a", "b", "c"}));
}

void NodesViewTest::pagesAndExportsEveryNodeInLoadOrder() {
    NodesFixture f;
    std::vector<fakecluster::NodeSpec> many;
    for (int i = 1; i <= 23; ++i) {
        many.push_back(nodeWithHeap(QStringLiteral("node-%1").arg(i, 2, 10, QLatin1Char('0')).toStdString(),
                                    std::to_string((i * 37) % 101)));
        many.back().master = i == 5;
    }
    f.cluster.setNodes(many);
    f.selectCluster();
    f.create();
    QCOMPARE(f.count(), QStringLiteral("共计23个"));
    DataTable* table = f.nodes->table();
    QCOMPARE(table->pager()->pageCount(), 3);
    QTest::mouseClick(table->findChild<QWidget*>(QStringLiteral("pagerPage3")), Qt::LeftButton);
    QCOMPARE(f.model()->rowCount(), 3);
    auto* sizes = table->findChild<QComboBox*>(QStringLiteral("pagerSize"));
    const int twenty = sizes->findData(20);
    sizes->setCurrentIndex(twenty);
    Q_EMIT sizes->activated(twenty);
    QCOMPARE(table->page(), 1);
    QCOMPARE(table->pager()->pageCount(), 2);
    QCOMPARE(f.model()->rowCount(), 20);

    // Sorted and on page 2, the export still holds every node in the cluster's order.
    clickHeader(table, kHeapColumn);
    QTest::mouseClick(table->findChild<QWidget*>(QStringLiteral("pagerPage2")), Qt::LeftButton);
    QTemporaryDir downloads;
    setDownloadsFolder(downloads.path());
    QTest::mouseClick(f.nodes->findChild<QWidget*>(QStringLiteral("exportButton")), Qt::LeftButton);
    setDownloadsFolder({});
    QFile file(downloads.filePath(QStringLiteral("节点列表.csv")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 24);
    QCOMPARE(lines[0],
             QStringLiteral(
                 "IP,名称,角色,主节点,堆使用率,内存使用率,磁盘使用率,CPU使用率,5m负载,内存使用,段总数"));
    for (int i = 1; i <= 23; ++i) {
        const QStringList fields = lines[i].split(QLatin1Char(','));
        QCOMPARE(fields.size(), 11);
        QCOMPARE(fields[1], QStringLiteral("node-%1").arg(i, 2, 10, QLatin1Char('0')));
        QCOMPARE(fields[3], i == 5 ? QStringLiteral("*") : QStringLiteral("-"));
        QCOMPARE(fields[4], QString::number((i * 37) % 101));
        QVERIFY(fields[9].isEmpty());
    }
}

void NodesViewTest::reloadsOnSelectionWhileHiddenAndDropsOvertakenReplies() {
    fakecluster::FakeCluster other;  // outlives the service and its kept-alive connections
    NodesFixture f;
    f.selectCluster();
    fakecluster::FaultRule slow;
    slow.path = "/_cat/nodes";
    slow.delay = std::chrono::milliseconds(1500);
    slow.body = R"([{"ip":"10.9.9.9","name":"stale","master":"*"}])";
    slow.times = 1;
    f.cluster.addFault(slow);
    f.nodes = new Nodes(f.context());
    f.place(f.nodes);
    QTRY_COMPARE(f.requestsTo("/_cat/nodes"), 1);
    QVERIFY(f.reload());  // overtakes the slow first load
    QCOMPARE(f.model()->loadedCount(), 3);
    QTest::qWait(1800);
    QCOMPARE(f.shown("name"), texts({"es-node-1", "es-node-2", "es-node-3"}));
    QVERIFY(!f.nodes->findChild<LoadingOverlay*>()->isActive());

    // Another cluster is chosen while the view is off screen: it reloads at once.
    other.setNodes({nodeWithHeap("solo", "12")});
    other.start();
    f.nodes->hide();
    f.esService->SetConnect("other", other.baseUrl(), "", "", "", false, false);
    QSignalSpy loaded(f.nodes, &Nodes::loaded);
    f.bus.publishSelectNode(f.demoConnect("other"));
    QVERIFY(loaded.wait(5000));
    QCOMPARE(f.shown("name"), texts({"solo"}));
    QCOMPARE(f.count(), QStringLiteral("共计1个"));
}

void NodesViewTest::failedReloadKeepsTheRows() {
    NodesFixture f;
    f.selectCluster();
    f.create();
    fakecluster::FaultRule broken;
    broken.path = "/_cat/nodes";
    broken.status = 503;
    broken.body = R"({"error":{"type":"master_not_discovered_exception","reason":"no master"},"status":503})";
    f.cluster.addFault(broken);
    QVERIFY(f.reload());
    QVERIFY(hasToast(f.nodes, QString::fromStdString(*broken.body)));
    QCOMPARE(f.model()->loadedCount(), 3);
    QCOMPARE(f.count(), QStringLiteral("共计3个"));

    // A 200 reply of the wrong shape is an error too, not an empty cluster.
    f.cluster.clearFaults();
    fakecluster::FaultRule object;
    object.path = "/_cat/nodes";
    object.body = R"({"nodes":[]})";
    f.cluster.addFault(object);
    QVERIFY(f.reload());
    QCOMPARE(f.model()->loadedCount(), 3);
    QCOMPARE(varnel::test::toastTexts(f.nodes).size(), 2);
}

void NodesViewTest::diskBarsFollowTheWatermarks() {
    constexpr int kDiskColumn = 6;
    NodesFixture f;
    std::vector<fakecluster::NodeSpec> nodes;
    for (int percent : {80, 86, 91, 96}) {
        fakecluster::NodeSpec node;
        node.name = "disk-" + std::to_string(percent);
        node.diskTotalBytes = 100LL << 30;
        node.diskUsedBytes = node.diskTotalBytes * percent / 100;
        nodes.push_back(node);
    }
    f.cluster.setNodes(nodes);
    f.selectCluster();
    f.create();
    QCOMPARE(f.model()->rowCount(), 4);
    QCOMPARE(f.model()->headerData(kDiskColumn, Qt::Horizontal).toString(), QStringLiteral("磁盘使用率"));
    const auto usageOfRow = [&](int row) { return f.model()->usage(f.model()->index(row, kDiskColumn)); };
    // The default watermarks: 85 % low, 90 % high, 95 % flood stage.
    const TagKind kinds[] = {TagKind::Success, TagKind::Warning, TagKind::Error, TagKind::Error};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(usageOfRow(row).kind, kinds[row]);
    }
    const Usage first = usageOfRow(0);
    QCOMPARE(first.markers.size(), 3);
    QCOMPARE(first.markers[0].percent, 85.0);
    QCOMPARE(first.markers[0].kind, TagKind::Warning);
    QCOMPARE(first.markers[2].percent, 95.0);
    QCOMPARE(first.text, QStringLiteral("80%"));

    // The markers at 90 % and 95 % are drawn on the track beyond the fill, in the error colour.
    QTableView* view = f.nodes->table()->view();
    const QImage image = view->viewport()->grab(view->visualRect(f.model()->index(0, kDiskColumn))).toImage();
    const QColor error = Theme::instance().palette().error;
    int markerPixels = 0;
    for (int x = image.width() * 3 / 4; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            markerPixels += std::abs(c.red() - error.red()) + std::abs(c.green() - error.green()) +
                                        std::abs(c.blue() - error.blue()) <
                                    24
                                ? 1
                                : 0;
        }
    }
    QVERIFY(markerPixels > 0);

    // Set watermarks: a ratio, and a free-space limit that lies where it falls on this disk.
    const TextResultResp put =
        f.esService->Search("PUT", "/_cluster/settings",
                            R"({"transient":{"cluster.routing.allocation.disk.watermark.low":"0.5",)"
                            R"("cluster.routing.allocation.disk.watermark.high":"8gb"}})");
    QCOMPARE(QString::fromStdString(put.err), QString());
    QVERIFY(f.reload());
    const Usage set = usageOfRow(0);
    QCOMPARE(set.kind, TagKind::Warning);
    QCOMPARE(set.markers[0].percent, 50.0);
    QCOMPARE(set.markers[1].percent, 92.0);
    QCOMPARE(usageOfRow(2).kind, TagKind::Warning);  // 91 % is below 8 GB free of 100 GB

    // Settings the user may not read: plain bars, the rows still shown.
    fakecluster::FaultRule denied;
    denied.path = "/_cluster/settings";
    denied.status = 403;
    denied.body = R"({"error":{"type":"security_exception","reason":"action denied"},"status":403})";
    f.cluster.addFault(denied);
    QVERIFY(f.reload());
    QCOMPARE(f.model()->rowCount(), 4);
    QVERIFY(usageOfRow(0).markers.isEmpty());
    QCOMPARE(usageOfRow(0).kind, TagKind::Error);  // 80 %: the bar's own colours
}

void NodesViewTest::screenshots() {
    VARNEL_SCREENSHOTS_ONLY();
    NodesFixture f;
    f.selectCluster();
    f.create();
    for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        varnel::test::saveScreenshot(&f.host, QStringLiteral("views/nodes-") + Theme::settingName(theme));
    }
    Theme::instance().setName(ThemeName::Light);
    // The whole window at its first width and at the fallback width.
    MainWindow& window = f.mainWindow();
    window.bus().publishSelectNode(f.demoConnect());
    window.bus().publishMenuSelect(QStringLiteral("节点"));
    auto* view = window.findChild<Nodes*>();
    QVERIFY(view != nullptr);
    QTRY_COMPARE(view->table()->model()->loadedCount(), 3);
    for (int width : {1600, MainWindow::kFallbackWidth}) {
        window.resize(width, width == 1600 ? 870 : MainWindow::kFallbackHeight);
        varnel::test::saveScreenshot(&window, QStringLiteral("views/nodes-window-%1").arg(width));
    }
    QScrollBar* sideways = view->table()->view()->horizontalScrollBar();
    sideways->setValue(sideways->maximum());
    varnel::test::saveScreenshot(&window, QStringLiteral("views/nodes-window-1024-scrolled"));
}

int main(int argc, char** argv) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    NodesViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NodesViewTest.moc"
