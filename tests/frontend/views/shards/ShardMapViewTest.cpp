#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "ClusterViewFixture.h"
#include "backend/service/ESService.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/shards/ShardMap.h"
#include "frontend/views/shards/ShardMapRows.h"
#include "frontend/widgets/table/DataTable.h"

using namespace varnel;
using namespace varnel::frontend;
using nlohmann::json;
using varnel::test::ClusterViewFixture;
using varnel::test::hasToast;

namespace {

constexpr int kDiskColumn = 2;

struct ShardMapFixture : ClusterViewFixture {
    ShardMap* map = nullptr;

    ShardMap* create() {
        map = new ShardMap(context());
        place(map);
        QSignalSpy loaded(map, &ShardMap::loaded);
        loaded.wait(5000);
        return map;
    }
    bool reload() {
        QSignalSpy loaded(map, &ShardMap::loaded);
        QTest::mouseClick(map->findChild<QWidget*>(QStringLiteral("refreshButton")), Qt::LeftButton);
        return loaded.wait(5000);
    }
    JsonTableModel* model() const { return map->table()->model(); }
    QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }
    QStringList names() const {
        QStringList out;
        for (int row = 0; row < model()->rowCount(); ++row) {
            out << cell(row, 0);
        }
        return out;
    }
};

}  // namespace

class ShardMapViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsOfNodesAndCopies();
    void demoClusterNodeByNodeWithTheUnassignedLast();
    void filtersByIndexAndSortsByDisk();
    void failedReloadKeepsTheRows();
    void screenshots();
};

void ShardMapViewTest::rowsOfNodesAndCopies() {
    const json nodes = json::array({{{"name", "a"}, {"node.role", "dim"}, {"disk.used_percent", "40.5"}},
                                    {{"name", "b"}, {"node.role", "d"}},
                                    "not a node"});
    const json shards = json::array({
        {{"index", "logs"}, {"shard", 1}, {"primary", false}, {"state", "STARTED"}, {"node", "a"}},
        {{"index", "logs"}, {"shard", 0}, {"primary", true}, {"state", "STARTED"}, {"node", "a"}},
        {{"index", "Users"}, {"shard", 0}, {"primary", true}, {"state", "RELOCATING"}, {"node", "gone"}},
        {{"index", "logs"}, {"shard", 1}, {"primary", true}, {"state", "UNASSIGNED"}, {"node", nullptr}},
        {{"index", "logs"}, {"shard", 2}, {"primary", true}, {"state", "INITIALIZING"}},
        7,
    });
    const json rows = shardMapRows(nodes, shards, QString());
    QCOMPARE(rows.size(), std::size_t(4));
    QVERIFY(rows[0]["name"] == "a");
    QVERIFY(rows[0]["shardCount"] == 2);
    QVERIFY(rows[0]["primaries"] == 1);
    QVERIFY(rows[0]["replicas"] == 1);
    QVERIFY(rows[0]["copies"] == "logs[0] 主 · logs[1] 副");
    QVERIFY(rows[0]["disk.used_percent"] == "40.5");
    QVERIFY(rows[1]["name"] == "b");
    QVERIFY(rows[1]["shardCount"] == 0);
    QVERIFY(rows[1]["copies"] == "");
    QVERIFY(rows[2]["name"] == "gone");  // a node the listing lacks still shows what it holds
    QVERIFY(rows[2]["shardCount"] == 1);
    QVERIFY(rows[3]["name"] == "未分配");
    QVERIFY(rows[3]["unassigned"] == true);
    QVERIFY(rows[3]["copies"] == "logs[1] 主");

    const json users = shardMapRows(nodes, shards, QStringLiteral(" users "));
    QCOMPARE(users.size(), std::size_t(3));  // the listed nodes and the one holding it; nothing unassigned
    QVERIFY(users[0]["shardCount"] == 0);
    QVERIFY(users[2]["copies"] == "Users[0] 主");
    QVERIFY(shardMapRows(json(nullptr), json("x"), QString()) == json::array());
}

void ShardMapViewTest::demoClusterNodeByNodeWithTheUnassignedLast() {
    ShardMapFixture f;
    f.selectCluster();
    f.create();
    QAbstractItemModelTester tester(f.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(f.names(), (QStringList{QStringLiteral("es-node-1"), QStringLiteral("es-node-2"),
                                     QStringLiteral("es-node-3"), QStringLiteral("未分配")}));
    int placed = 0;
    for (int row = 0; row < 3; ++row) {
        placed += f.cell(row, 3).toInt();
        QCOMPARE(f.cell(row, 3).toInt(), f.cell(row, 4).toInt() + f.cell(row, 5).toInt());
    }
    QCOMPARE(f.cell(3, 3), QStringLiteral("4"));  // the health's unassigned_shards of the demo
    QVERIFY(f.cell(3, 6).contains(QStringLiteral("inventory-legacy[0] 主")));
    QVERIFY(f.cell(3, 6).contains(QStringLiteral("users[0] 副")));
    QVERIFY(placed > 20);
    // The disk bar is marked at the watermarks; the unassigned row has no disk to show.
    QCOMPARE(f.model()->usage(f.model()->index(0, kDiskColumn)).markers.size(), 3);
    QCOMPARE(f.cell(3, kDiskColumn), QString());
    QCOMPARE(f.model()->headerData(kDiskColumn, Qt::Horizontal).toString(), QStringLiteral("磁盘使用率"));
}

void ShardMapViewTest::filtersByIndexAndSortsByDisk() {
    ShardMapFixture f;
    f.selectCluster();
    f.create();
    auto* filter = f.map->findChild<QLineEdit*>(QStringLiteral("shardFilter"));
    QTest::keyClicks(filter, QStringLiteral("INVENTORY"));
    QCOMPARE(f.model()->rowCount(), 4);
    int copies = 0;
    for (int row = 0; row < 4; ++row) {
        copies += f.cell(row, 3).toInt();
        QVERIFY(f.cell(row, 6).isEmpty() || f.cell(row, 6).startsWith(QStringLiteral("inventory-legacy[")));
    }
    QCOMPARE(copies, 4);  // two shards with a replica each
    QCOMPARE(f.cell(3, 4), QStringLiteral("1"));
    QCOMPARE(f.cell(3, 5), QStringLiteral("1"));
    filter->clear();
    QVERIFY(f.cell(0, 3).toInt() > 1);

    QHeaderView* header = f.map->table()->view()->horizontalHeader();
    const QPoint centre(header->sectionViewportPosition(kDiskColumn) + header->sectionSize(kDiskColumn) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);  // descending first
    QCOMPARE(f.names().first(), QStringLiteral("es-node-3"));
    QCOMPARE(f.names().last(), QStringLiteral("未分配"));
}

void ShardMapViewTest::failedReloadKeepsTheRows() {
    ShardMapFixture f;
    f.selectCluster();
    f.create();
    const int rows = f.model()->rowCount();
    fakecluster::FaultRule broken;
    broken.path = "/_cat/shards";
    broken.status = 500;
    broken.body = R"({"error":{"type":"exception","reason":"broken"},"status":500})";
    f.cluster.addFault(broken);
    QVERIFY(f.reload());
    QVERIFY(hasToast(f.map, QString::fromStdString(*broken.body)));
    QCOMPARE(f.model()->rowCount(), rows);
}

void ShardMapViewTest::screenshots() {
    VARNEL_SCREENSHOTS_ONLY();
    ShardMapFixture f;
    f.selectCluster();
    f.create();
    QTest::qWait(200);  // the layout takes the table's new height in a later pass
    for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        varnel::test::saveScreenshot(&f.host, QStringLiteral("views/shards-") + Theme::settingName(theme));
    }
    Theme::instance().setName(ThemeName::Light);
}

int main(int argc, char** argv) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    ShardMapViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ShardMapViewTest.moc"
