#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "ClusterViewFixture.h"
#include "backend/service/ESService.h"
#include "frontend/shell/AppShell.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/health/AllocationDrawer.h"
#include "frontend/views/health/Health.h"
#include "frontend/views/health/ShardTexts.h"
#include "frontend/views/health/UnassignedShards.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/feedback/Tag.h"
#include "frontend/widgets/table/DataTable.h"

using namespace varnel;
using namespace varnel::frontend;
using nlohmann::json;
using varnel::test::ClusterViewFixture;
using varnel::test::hasToast;

namespace {

// A health reply with exactly the fifteen described figures.
json healthReply(const std::string& status) {
    return json{{"cluster_name", "varnel-fake"},
                {"status", status},
                {"timed_out", false},
                {"number_of_nodes", 3},
                {"number_of_data_nodes", 3},
                {"active_primary_shards", 12},
                {"active_shards", 20},
                {"relocating_shards", 0},
                {"initializing_shards", 0},
                {"unassigned_shards", 0},
                {"delayed_unassigned_shards", 0},
                {"number_of_pending_tasks", 0},
                {"number_of_in_flight_fetch", 0},
                {"task_max_waiting_in_queue_millis", 0},
                {"active_shards_percent_as_number", 87.5}};
}

int answerHealthWith(fakecluster::FakeCluster& cluster, const json& reply) {
    cluster.clearFaults();
    fakecluster::FaultRule rule;
    rule.path = "/_cluster/health";
    rule.body = reply.dump();
    return cluster.addFault(rule);
}

struct HealthFixture : ClusterViewFixture {
    Health* health = nullptr;
    QStringList titleKinds;

    Health* create() {
        bus.onChangeTitleType(&host, [this](const QString& kind) { titleKinds << kind; });
        health = new Health(context());
        place(health);
        QSignalSpy loaded(health, &Health::loaded);
        loaded.wait(5000);
        return health;
    }
    bool reload() {
        QSignalSpy loaded(health, &Health::loaded);
        QTest::mouseClick(health->findChild<QWidget*>(QStringLiteral("refreshButton")), Qt::LeftButton);
        return loaded.wait(5000);
    }
    // Creates the view and waits for its shard section too (the demo cluster is red).
    Health* createWithShards() {
        health = new Health(context());
        place(health);
        QSignalSpy shards(health, &Health::shardsLoaded);
        shards.wait(5000);
        return health;
    }
    JsonTableModel* unassignedModel() const { return health->unassigned()->table()->model(); }
    QString unassignedCell(int row, int column) const {
        return unassignedModel()->index(row, column).data().toString();
    }
    // The row of an unassigned copy, or -1.
    int unassignedRow(const QString& index, int shard, bool primary) const {
        for (int row = 0; row < unassignedModel()->rowCount(); ++row) {
            if (unassignedCell(row, 0) == index && unassignedCell(row, 1) == QString::number(shard) &&
                unassignedCell(row, 2) == (primary ? QStringLiteral("主分片") : QStringLiteral("副本"))) {
                return row;
            }
        }
        return -1;
    }
    // Clicks an unassigned row and waits for its explanation.
    bool explainRow(int row) {
        AllocationDrawer* drawer = health->allocationDrawer();
        QSignalSpy explained(drawer, &AllocationDrawer::explained);
        QTableView* view = health->unassigned()->table()->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(unassignedModel()->index(row, 0)).center());
        return explained.wait(5000);
    }
    QString watermarks() const {
        return health->findChild<QLabel*>(QStringLiteral("watermarkSummary"))->text();
    }
    JsonTableModel* model() const { return health->table()->model(); }
    // The row of a figure's key, or -1.
    int rowOf(const std::string& key) const {
        for (int row = 0; row < model()->rowCount(); ++row) {
            if (model()->index(row, 2).data().toString() == QString::fromStdString(key)) {
                return row;
            }
        }
        return -1;
    }
    QString description(const std::string& key) const {
        return model()->index(rowOf(key), 0).data().toString();
    }
    QString value(const std::string& key) const { return model()->index(rowOf(key), 1).data().toString(); }
    TagKind kind(const std::string& key) const {
        return TagKind(model()->index(rowOf(key), 1).data(JsonTableModel::TagKindRole).toInt());
    }
};

}  // namespace

class HealthViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void beforeAnySelectionShowsTheGuardAndTellsNobody();
    void statusColourReachesTheRowAndTheEvent_data();
    void statusColourReachesTheRowAndTheEvent();
    void figuresInKeyOrderWithTheirColours();
    void failedReloadKeepsTheFiguresAndTheColour();
    void titleBarFollowsTheHealthOfTheSelectedCluster();
    void redClusterListsItsUnassignedCopiesPrimariesFirst();
    void explanationDrawerShowsTheNodeDecisions();
    void watermarksComeFromTheClusterSettings();
    void greenClusterHidesTheSectionAndAsksNothing();
    void failedShardReloadKeepsTheRows();
    void shardTexts();
    void screenshots();
    void sectionScreenshots();
};

void HealthViewTest::beforeAnySelectionShowsTheGuardAndTellsNobody() {
    HealthFixture f;
    f.create();
    QVERIFY(hasToast(f.health, QStringLiteral("请先选择一个集群")));
    QCOMPARE(f.model()->rowCount(), 0);
    QVERIFY(f.titleKinds.isEmpty());
    QVERIFY(!f.health->findChild<LoadingOverlay*>()->isActive());
}

void HealthViewTest::statusColourReachesTheRowAndTheEvent_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("event");
    QTest::newRow("green") << QStringLiteral("green") << int(TagKind::Success) << QStringLiteral("success");
    QTest::newRow("yellow") << QStringLiteral("yellow") << int(TagKind::Warning) << QStringLiteral("warning");
    QTest::newRow("red") << QStringLiteral("red") << int(TagKind::Error) << QStringLiteral("error");
    QTest::newRow("unknown") << QStringLiteral("GREEN") << int(TagKind::Error) << QStringLiteral("error");
}

void HealthViewTest::statusColourReachesTheRowAndTheEvent() {
    QFETCH(QString, status);
    QFETCH(int, kind);
    QFETCH(QString, event);
    HealthFixture f;
    answerHealthWith(f.cluster, healthReply(status.toStdString()));
    f.selectCluster();
    f.create();
    QCOMPARE(f.value("status"), status);
    QCOMPARE(int(f.kind("status")), kind);
    QCOMPARE(f.titleKinds, QStringList{event});
}

void HealthViewTest::figuresInKeyOrderWithTheirColours() {
    HealthFixture f;
    answerHealthWith(f.cluster, healthReply("green"));
    f.selectCluster();
    f.create();
    QAbstractItemModelTester tester(f.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(f.model()->rowCount(), 15);
    QCOMPARE(f.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("健康指标"));
    QCOMPARE(f.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("值"));
    QCOMPARE(f.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("完整键"));
    QCOMPARE(f.rowOf("active_primary_shards"), 0);
    QCOMPARE(f.rowOf("unassigned_shards"), 14);
    QCOMPARE(f.description("task_max_waiting_in_queue_millis"),
             QStringLiteral("任务在队列中的最长等待时间（毫秒）"));
    QCOMPARE(f.description("status"), QStringLiteral("集群健康状态（绿色、黄色、红色）"));
    QCOMPARE(f.kind("cluster_name"), TagKind::Success);
    QCOMPARE(f.value("unassigned_shards"), QStringLiteral("0"));
    QCOMPARE(f.kind("unassigned_shards"), TagKind::Warning);  // orange even at 0
    QCOMPARE(f.kind("delayed_unassigned_shards"), TagKind::Warning);
    QCOMPARE(f.kind("initializing_shards"), TagKind::Warning);
    QCOMPARE(f.value("timed_out"), QStringLiteral("false"));
    QCOMPARE(f.kind("timed_out"), TagKind::Success);
    QCOMPARE(f.kind("number_of_nodes"), TagKind::Default);
    QCOMPARE(f.value("active_shards_percent_as_number"), QStringLiteral("87.5"));
    // The value's tooltip repeats it; the tag sits at the left of its bubble.
    const QModelIndex percent = f.model()->index(f.rowOf("active_shards_percent_as_number"), 1);
    QCOMPARE(percent.data(Qt::ToolTipRole).toString(), QStringLiteral("87.5"));
    QCOMPARE(f.health->table()->columns()[1].tipPlacement, TipPlacement::Left);

    json timedOut = healthReply("green");
    timedOut["timed_out"] = true;
    timedOut["brand_new_figure"] = json::array({1, 2});
    answerHealthWith(f.cluster, timedOut);
    QVERIFY(f.reload());
    QCOMPARE(f.value("timed_out"), QStringLiteral("true"));
    QCOMPARE(f.kind("timed_out"), TagKind::Error);
    QCOMPARE(f.description("brand_new_figure"), QStringLiteral("暂无说明"));
    QCOMPARE(f.kind("brand_new_figure"), TagKind::Default);
    QCOMPARE(f.value("brand_new_figure"), QStringLiteral("[1,2]"));
}

void HealthViewTest::failedReloadKeepsTheFiguresAndTheColour() {
    HealthFixture f;
    answerHealthWith(f.cluster, healthReply("yellow"));
    f.selectCluster();
    f.create();
    QCOMPARE(f.titleKinds, QStringList{QStringLiteral("warning")});

    f.cluster.clearFaults();
    fakecluster::FaultRule denied;
    denied.path = "/_cluster/health";
    denied.status = 403;
    denied.body = R"({"error":{"type":"security_exception","reason":"action denied"},"status":403})";
    f.cluster.addFault(denied);
    QVERIFY(f.reload());
    QVERIFY(hasToast(f.health, QString::fromStdString(*denied.body)));
    QCOMPARE(f.model()->rowCount(), 15);
    QCOMPARE(f.value("status"), QStringLiteral("yellow"));
    QCOMPARE(f.titleKinds.size(), 1);
}

void HealthViewTest::titleBarFollowsTheHealthOfTheSelectedCluster() {
    fakecluster::FakeCluster other;  // outlives the service and its kept-alive connections
    other.start();
    answerHealthWith(other, healthReply("red"));
    HealthFixture f;
    answerHealthWith(f.cluster, healthReply("yellow"));
    MainWindow& window = f.mainWindow();
    auto* tag = window.findChild<Tag*>(QStringLiteral("subtitleTag"));
    f.selectCluster();
    window.bus().publishSelectNode(f.demoConnect());
    QCOMPARE(tag->kind(), TagKind::Success);  // no health read yet

    window.shell()->selectMenu(QStringLiteral("健康"));
    QTRY_COMPARE(tag->kind(), TagKind::Warning);
    QCOMPARE(tag->toolTip(), QStringLiteral(" 健康：warning"));

    // Off screen, the view still follows the next selection and colours the title bar.
    window.shell()->selectMenu(QStringLiteral("指标"));
    f.esService->SetConnect("other", other.baseUrl(), "", "", "", false, false);
    window.bus().publishSelectNode(f.demoConnect("other"));
    QTRY_COMPARE(tag->kind(), TagKind::Error);
    QCOMPARE(tag->text(), QStringLiteral("当前集群：【other】"));
}

void HealthViewTest::redClusterListsItsUnassignedCopiesPrimariesFirst() {
    HealthFixture f;
    f.selectCluster();
    f.createWithShards();
    QVERIFY(f.health->shardSection()->isVisible());
    QAbstractItemModelTester tester(f.unassignedModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int primary = f.unassignedRow(QStringLiteral("inventory-legacy"), 0, true);
    QCOMPARE(primary, 0);
    QCOMPARE(f.unassignedCell(primary, 3), QStringLiteral("NODE_LEFT"));
    QCOMPARE(f.unassignedCell(primary, 4), QStringLiteral("所在节点离开了集群"));
    QCOMPARE(TagKind(f.unassignedModel()->index(primary, 2).data(JsonTableModel::TagKindRole).toInt()),
             TagKind::Error);
    QVERIFY(f.unassignedRow(QStringLiteral("inventory-legacy"), 0, false) > 0);
    QCOMPARE(f.unassignedRow(QStringLiteral("inventory-legacy"), 1, true), -1);  // its other shard is fine
    const int replica = f.unassignedRow(QStringLiteral("users"), 0, false);
    QVERIFY(replica > 0);
    QCOMPARE(f.unassignedCell(replica, 4), QStringLiteral("增加了副本数"));
    for (int row = 0; row < f.unassignedModel()->rowCount(); ++row) {
        QVERIFY2(f.unassignedCell(row, 5).endsWith(QStringLiteral("前")),
                 qPrintable(f.unassignedCell(row, 5)));
    }

    // How long ago counts from the time the cluster gives.
    const QString at = f.unassignedModel()->index(primary, 5).data(Qt::ToolTipRole).toString();
    const auto atMillis = clusterTimeMillis(at.toStdString());
    QVERIFY2(atMillis.has_value(), qPrintable(at));
    f.health->unassigned()->setClock([&] { return *atMillis + 3 * 3600 * 1000 + 59000; });
    QCOMPARE(f.unassignedCell(primary, 5), QStringLiteral("3 小时前"));
}

void HealthViewTest::explanationDrawerShowsTheNodeDecisions() {
    HealthFixture f;
    f.selectCluster();
    f.createWithShards();
    AllocationDrawer* drawer = f.health->allocationDrawer();
    QVERIFY(f.explainRow(f.unassignedRow(QStringLiteral("inventory-legacy"), 0, true)));
    QTRY_VERIFY(drawer->isOpen());
    QCOMPARE(drawer->findChild<QLabel*>(QStringLiteral("allocationShard"))->text(),
             QStringLiteral("索引 inventory-legacy · 分片 0 · 主分片"));
    auto* verdict = drawer->findChild<Tag*>(QStringLiteral("allocationVerdict"));
    QCOMPARE(verdict->text(), QStringLiteral("no_valid_shard_copy（集群中没有此分片的有效数据副本）"));
    QCOMPARE(verdict->kind(), TagKind::Error);
    const QString explanation = drawer->findChild<QLabel*>(QStringLiteral("allocationExplanation"))->text();
    QVERIFY(explanation.startsWith(QStringLiteral("未分配原因：NODE_LEFT（所在节点离开了集群）")));
    QVERIFY(explanation.contains(QStringLiteral("no copies of its data")));
    JsonTableModel* decisions = drawer->decisions()->model();
    QAbstractItemModelTester tester(decisions, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(decisions->rowCount(), 3);
    QCOMPARE(decisions->headerData(0, Qt::Horizontal).toString(), QStringLiteral("节点"));
    QCOMPARE(decisions->headerData(3, Qt::Horizontal).toString(), QStringLiteral("说明"));
    QVERIFY(decisions->index(0, 0).data().toString().startsWith(QStringLiteral("es-node-")));
    QCOMPARE(decisions->index(0, 1).data().toString(), QStringLiteral("no（不允许分配）"));
    QCOMPARE(decisions->index(0, 3).data().toString(), QStringLiteral("该节点上没有此分片的数据副本"));

    // Its replica waits for the primary on every node: the deciders that said no, by name.
    QVERIFY(f.explainRow(f.unassignedRow(QStringLiteral("inventory-legacy"), 0, false)));
    QCOMPARE(drawer->findChild<QLabel*>(QStringLiteral("allocationShard"))->text(),
             QStringLiteral("索引 inventory-legacy · 分片 0 · 副本"));
    QCOMPARE(verdict->text(), QStringLiteral("no（不允许分配）"));
    QVERIFY(decisions->rowCount() >= 3);
    QCOMPARE(decisions->index(0, 1).data().toString(), QStringLiteral("NO（不允许分配）"));
    QCOMPARE(decisions->index(0, 2).data().toString(), QStringLiteral("replica_after_primary_active"));
    QCOMPARE(decisions->index(0, 3).data().toString(),
             QStringLiteral("primary shard for this replica is not yet active"));

    // The whole explanation of a row reads below the table: the first one's, then the clicked one's.
    auto* detail = drawer->findChild<QLabel*>(QStringLiteral("allocationDeciderDetail"));
    QVERIFY(detail->text().endsWith(
        QStringLiteral("replica_after_primary_active：primary shard for this replica is not yet active")));
    const int last = decisions->rowCount() - 1;
    QTableView* table = drawer->decisions()->view();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(decisions->index(last, 3)).center());
    QCOMPARE(detail->text(), decisions->index(last, 0).data().toString() + QStringLiteral(" · ") +
                                 decisions->index(last, 2).data().toString() + QStringLiteral("：") +
                                 decisions->index(last, 3).data().toString());

    // The next cluster's selection closes the explanation of the last one.
    f.bus.publishSelectNode(f.demoConnect());
    QTRY_VERIFY(!drawer->isOpen());
}

void HealthViewTest::watermarksComeFromTheClusterSettings() {
    HealthFixture f;
    f.selectCluster();
    f.createWithShards();
    QCOMPARE(f.watermarks(), QStringLiteral("磁盘水位线：低水位 85% · 高水位 90% · 洪泛水位 95%"));
    const TextResultResp put =
        f.esService->Search("PUT", "/_cluster/settings",
                            R"({"persistent":{"cluster.routing.allocation.disk.watermark.low":"0.8",)"
                            R"("cluster.routing.allocation.disk.watermark.flood_stage":"5gb"},)"
                            R"("transient":{"cluster.routing.allocation.disk.watermark.high":"88.5%"}})");
    QCOMPARE(QString::fromStdString(put.err), QString());
    QSignalSpy shards(f.health, &Health::shardsLoaded);
    QTest::mouseClick(f.health->findChild<QWidget*>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QVERIFY(shards.wait(5000));
    QCOMPARE(f.watermarks(),
             QStringLiteral("磁盘水位线：低水位 80% · 高水位 88.5% · 洪泛水位 剩余空间低于 5gb"));
}

void HealthViewTest::greenClusterHidesTheSectionAndAsksNothing() {
    HealthFixture f;
    answerHealthWith(f.cluster, healthReply("green"));
    f.selectCluster();
    f.create();
    QVERIFY(!f.health->shardSection()->isVisible());
    QTest::qWait(50);
    QCOMPARE(f.requestsTo("/_cat/shards"), 0);

    answerHealthWith(f.cluster, healthReply("yellow"));
    QSignalSpy shards(f.health, &Health::shardsLoaded);
    QVERIFY(f.reload());
    QVERIFY(shards.wait(5000));
    QVERIFY(f.health->shardSection()->isVisible());
    QVERIFY(f.unassignedModel()->rowCount() > 0);

    answerHealthWith(f.cluster, healthReply("green"));
    QVERIFY(f.reload());
    QVERIFY(!f.health->shardSection()->isVisible());
}

void HealthViewTest::failedShardReloadKeepsTheRows() {
    HealthFixture f;
    f.selectCluster();
    f.createWithShards();
    const int rows = f.unassignedModel()->rowCount();
    QVERIFY(rows > 0);
    fakecluster::FaultRule broken;
    broken.path = "/_cat/shards";
    broken.body = R"({"not":"a list"})";
    f.cluster.addFault(broken);
    QSignalSpy shards(f.health, &Health::shardsLoaded);
    QTest::mouseClick(f.health->findChild<QWidget*>(QStringLiteral("refreshButton")), Qt::LeftButton);
    QVERIFY(shards.wait(5000));
    QVERIFY(hasToast(f.health, QStringLiteral("cannot decode object into list")));
    QCOMPARE(f.unassignedModel()->rowCount(), rows);
    QVERIFY(!f.health->shardSection()
                 ->findChild<LoadingOverlay*>(QString(), Qt::FindDirectChildrenOnly)
                 ->isActive());
}

void HealthViewTest::shardTexts() {
    QCOMPARE(agoText(0), QStringLiteral("0 秒前"));
    QCOMPARE(agoText(59999), QStringLiteral("59 秒前"));
    QCOMPARE(agoText(60000), QStringLiteral("1 分钟前"));
    QCOMPARE(agoText(7200000), QStringLiteral("2 小时前"));
    QCOMPARE(agoText(3 * 86400000LL), QStringLiteral("3 天前"));
    QCOMPARE(agoText(-5000), QStringLiteral("0 秒前"));  // a cluster clock ahead of ours
    QCOMPARE(clusterTimeMillis("2017-01-04T18:08:16.600Z"), std::optional<qint64>(1483553296600));
    QCOMPARE(clusterTimeMillis("yesterday"), std::nullopt);
    QCOMPARE(unassignedReasonGloss("ALLOCATION_FAILED"), QStringLiteral("分配失败"));
    QCOMPARE(unassignedReasonGloss("SOMETHING_NEW"), QString());
    QCOMPARE(allocationDecisionText("worse_balance"), QStringLiteral("worse_balance（会使均衡变差）"));
    QCOMPARE(allocationDecisionText("maybe"), QStringLiteral("maybe"));
    QCOMPARE(allocationDecisionKind("THROTTLE"), TagKind::Warning);
    QCOMPARE(watermarkSummary(json{{"low", {{"value", "85"}, {"kind", "invalid"}}}}),
             QStringLiteral("磁盘水位线：低水位 85（无法识别）"));
    QCOMPARE(watermarkSummary(json::array()), QString());
}

void HealthViewTest::sectionScreenshots() {
    VARNEL_SCREENSHOTS_ONLY();
    HealthFixture f;
    f.selectCluster();
    f.createWithShards();
    // As tall as the view: in the window the content area scrolls it.
    f.host.resize(1280, std::max(800, f.health->sizeHint().height()));
    for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        varnel::test::saveScreenshot(&f.host,
                                     QStringLiteral("views/health-shards-") + Theme::settingName(theme));
    }
    QVERIFY(f.explainRow(f.unassignedRow(QStringLiteral("inventory-legacy"), 0, false)));
    QTest::qWait(400);  // the drawer's slide-in
    for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        varnel::test::saveScreenshot(&f.host,
                                     QStringLiteral("views/health-allocation-") + Theme::settingName(theme));
    }
    Theme::instance().setName(ThemeName::Light);
}

void HealthViewTest::screenshots() {
    VARNEL_SCREENSHOTS_ONLY();
    HealthFixture f;
    f.selectCluster();
    f.create();
    for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        varnel::test::saveScreenshot(&f.host, QStringLiteral("views/health-") + Theme::settingName(theme));
    }
    Theme::instance().setName(ThemeName::Light);
}

int main(int argc, char** argv) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    HealthViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HealthViewTest.moc"
