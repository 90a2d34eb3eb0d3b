#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ClusterViewFixture.h"
#include "backend/service/ESService.h"
#include "frontend/shell/AppShell.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/health/Health.h"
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
    void screenshots();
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
