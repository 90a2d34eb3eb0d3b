#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "ClusterViewFixture.h"
#include "backend/service/ESService.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/metrics/Core.h"
#include "frontend/views/metrics/MetricDescriptions.h"
#include "frontend/views/metrics/MetricSections.h"
#include "frontend/widgets/CollapsePanel.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/table/DataTable.h"

using namespace varnel;
using namespace varnel::frontend;
using nlohmann::json;
using varnel::test::ClusterViewFixture;
using varnel::test::hasToast;

namespace {

enum Section { Nodes, Memory, Indices, Docs, Shards, Store };

struct CoreFixture : ClusterViewFixture {
    Core* core = nullptr;

    Core* create() {
        core = new Core(context());
        place(core);
        QSignalSpy loaded(core, &Core::loaded);
        loaded.wait(5000);
        return core;
    }
    bool reload() {
        QSignalSpy loaded(core, &Core::loaded);
        QTest::mouseClick(core->findChild<QWidget*>(QStringLiteral("refreshButton")), Qt::LeftButton);
        return loaded.wait(5000);
    }
    void answerStatsWith(const json& reply) {
        cluster.clearFaults();
        fakecluster::FaultRule rule;
        rule.path = "/_cluster/stats";
        rule.body = reply.dump();
        cluster.addFault(rule);
    }
    // The keys listed in a section, top to bottom.
    QStringList keys(Section section) const {
        QStringList out;
        JsonTableModel* model = core->table(section)->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            out << model->index(row, 2).data().toString();
        }
        return out;
    }
    // Description and value of a key in a section, or empty texts when it is not listed.
    QString cell(Section section, const QString& key, int column) const {
        JsonTableModel* model = core->table(section)->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 2).data().toString() == key) {
                return model->index(row, column).data().toString();
            }
        }
        return {};
    }
    void togglePanel(Section section) const {
        QTest::mouseClick(core->panels()[section]->findChild<QWidget*>(QStringLiteral("collapseHeader")),
                          Qt::LeftButton);
    }
};

}  // namespace

class MetricsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void descriptionTable();
    void valueTexts_data();
    void valueTexts();
    void beforeAnySelectionShowsTheGuardAndEmptySections();
    void sectionsSelectKeysBySubstring();
    void undescribedKeyShowsInEveryMatchingSection();
    void openPanelsStayOpenAcrossReloadsAndFailuresKeepTheRows();
    void screenshots();
};

void MetricsViewTest::descriptionTable() {
    const auto& table = metricDescriptions();
    QCOMPARE(table.size(), std::size_t{115});
    std::set<std::string> keys;
    for (const auto& entry : table) {
        QVERIFY2(keys.insert(entry.key).second, entry.key);
        const std::string key = entry.key;
        if (key.ends_with("_in_bytes")) {
            QVERIFY2(entry.description.endsWith(QStringLiteral("（字节）")), entry.key);
        } else if (key.ends_with("_in_millis")) {
            QVERIFY2(entry.description.endsWith(QStringLiteral("（毫秒）")), entry.key);
        }
        QVERIFY2(!entry.description.isEmpty() && entry.description != QStringLiteral("暂无说明"), entry.key);
    }
    QCOMPARE(std::string(table.front().key), "_nodes.failed");
    QCOMPARE(std::string(table.back().key), "nodes.versions");
    const std::pair<const char*, const char*> telling[] = {
        {"_nodes.total", "集群中报告的总节点数"},
        {"indices.count", "索引总数"},
        {"indices.docs.count", "文档总数"},
        {"indices.docs.deleted", "已删除文档的数量"},
        {"indices.shards.total", "分片总数"},
        {"indices.store.size_in_bytes", "存储大小（字节）"},
        {"nodes.count.total", "节点总数"},
        {"nodes.jvm.max_uptime_in_millis", "JVM 上线时间（毫秒）"},
        {"nodes.os.mem.used_percent", "使用内存百分比"},
        {"nodes.process.cpu.percent", "CPU 使用率"},
        {"nodes.versions", "节点版本信息"},
        {"nodes.discovery_types.multi-node", "多节点发现类型数量"},
    };
    for (const auto& [key, description] : telling) {
        QCOMPARE(metricDescription(key), QString::fromUtf8(description));
    }
    QCOMPARE(metricDescription("cluster_name"), QStringLiteral("暂无说明"));
}

void MetricsViewTest::valueTexts_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("version list") << QStringLiteral(R"(["8.7.1","8.6.2"])")
                                  << QStringLiteral(R"([ "8.7.1", "8.6.2" ])");
    QTest::newRow("empty list") << QStringLiteral("[]") << QStringLiteral("[]");
    QTest::newRow("records") << QStringLiteral(R"([{"name":"keyword","count":3}])")
                             << QStringLiteral(R"([ { "count": 3, "name": "keyword" } ])");
    QTest::newRow("spaces in a text stay")
        << QStringLiteral(R"(["Ubuntu  20.04"])") << QStringLiteral(R"([ "Ubuntu  20.04" ])");
    QTest::newRow("nested, numbers short")
        << QStringLiteral(R"([[1.0,2.5],{}])") << QStringLiteral("[ [ 1, 2.5 ], {} ]");
    QTest::newRow("byte count") << QStringLiteral("123456789012") << QStringLiteral("123456789012");
    QTest::newRow("float") << QStringLiteral("87.5") << QStringLiteral("87.5");
    QTest::newRow("text") << QStringLiteral(R"("green")") << QStringLiteral("green");
    QTest::newRow("flag") << QStringLiteral("true") << QStringLiteral("true");
    QTest::newRow("null") << QStringLiteral("null") << QString();
}

void MetricsViewTest::valueTexts() {
    QFETCH(QString, value);
    QFETCH(QString, text);
    QCOMPARE(metricValueText(json::parse(value.toStdString())), text);
}

void MetricsViewTest::beforeAnySelectionShowsTheGuardAndEmptySections() {
    CoreFixture f;
    f.create();
    QVERIFY(hasToast(f.core, QStringLiteral("请先选择一个集群")));
    QCOMPARE(f.core->panels().size(), 6);
    for (int section = Nodes; section <= Store; ++section) {
        QVERIFY(!f.core->panels()[section]->isExpanded());
        QCOMPARE(f.core->table(section)->model()->rowCount(), 0);
    }
    f.togglePanel(Docs);
    QVERIFY(f.core->panels()[Docs]->isExpanded());
    QVERIFY(f.core->table(Docs)->isVisible());
}

void MetricsViewTest::sectionsSelectKeysBySubstring() {
    CoreFixture f;
    f.selectCluster();
    f.create();
    QStringList titles;
    for (CollapsePanel* panel : f.core->panels()) {
        titles << panel->title();
    }
    QCOMPARE(titles.join(QLatin1Char(',')), QStringLiteral("节点,内存,索引,文档,分片,存储"));
    QAbstractItemModelTester tester(f.core->table(Indices)->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);

    const QString docsCount = QStringLiteral("indices.docs.count");
    QVERIFY(f.keys(Indices).contains(docsCount));
    QVERIFY(f.keys(Docs).contains(docsCount));
    QCOMPARE(f.cell(Docs, docsCount, 0), QStringLiteral("文档总数"));
    for (int section = Nodes; section <= Store; ++section) {
        for (const char* hidden : {"cluster_name", "cluster_uuid", "status", "timestamp"}) {
            QVERIFY(!f.keys(Section(section)).contains(QString::fromLatin1(hidden)));
        }
    }
    const QString stored = QStringLiteral("indices.segments.stored_fields_memory_in_bytes");
    QVERIFY(f.keys(Memory).contains(stored) && f.keys(Indices).contains(stored) &&
            f.keys(Store).contains(stored));
    QVERIFY(!f.keys(Nodes).contains(stored));
    // Flattened order: ascending keys, depth first.
    QCOMPARE(f.keys(Nodes).front(), QStringLiteral("_nodes.failed"));
    QVERIFY(f.keys(Indices).indexOf(QStringLiteral("indices.analysis.analyzer_types")) <
            f.keys(Indices).indexOf(QStringLiteral("indices.completion.size_in_bytes")));

    // Raw figures: bytes as integers, versions as JSON text, the multi-node key described.
    const std::string storeBytes = std::to_string(
        f.esService->GetStats().result["indices"]["store"]["size_in_bytes"].get<std::int64_t>());
    QCOMPARE(f.cell(Store, QStringLiteral("indices.store.size_in_bytes"), 1),
             QString::fromStdString(storeBytes));
    QCOMPARE(f.cell(Nodes, QStringLiteral("nodes.versions"), 1), QStringLiteral(R"([ "8.7.1" ])"));
    QCOMPARE(f.cell(Nodes, QStringLiteral("nodes.discovery_types.multi-node"), 0),
             QStringLiteral("多节点发现类型数量"));
    QCOMPARE(f.cell(Nodes, QStringLiteral("nodes.discovery_types.multi-node"), 1), QStringLiteral("3"));
    // The description's tooltip is the key, shown above it.
    JsonTableModel* model = f.core->table(Docs)->model();
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), model->index(0, 2).data().toString());
    QCOMPARE(f.core->table(Docs)->columns()[0].tipPlacement, TipPlacement::Above);
}

void MetricsViewTest::undescribedKeyShowsInEveryMatchingSection() {
    CoreFixture f;
    f.answerStatsWith(json{
        {"cluster_name", "x"},
        {"indices", {{"docs", {{"count", 7}, {"shiny_new_doc_store_figure", 5}}}, {"empty", json::object()}}},
        {"nodes", {{"versions", {"8.7.1", "8.6.2"}}}}});
    f.selectCluster();
    f.create();
    const QString fresh = QStringLiteral("indices.docs.shiny_new_doc_store_figure");
    for (Section section : {Indices, Docs, Store}) {
        QCOMPARE(f.cell(section, fresh, 0), QStringLiteral("暂无说明"));
        QCOMPARE(f.cell(section, fresh, 1), QStringLiteral("5"));
    }
    QCOMPARE(f.keys(Indices), (QStringList{QStringLiteral("indices.docs.count"), fresh}));
    QCOMPARE(f.keys(Nodes), QStringList{QStringLiteral("nodes.versions")});
    QCOMPARE(f.cell(Nodes, QStringLiteral("nodes.versions"), 1), QStringLiteral(R"([ "8.7.1", "8.6.2" ])"));
    QVERIFY(f.keys(Memory).isEmpty() && f.keys(Shards).isEmpty());
}

void MetricsViewTest::openPanelsStayOpenAcrossReloadsAndFailuresKeepTheRows() {
    CoreFixture f;
    f.selectCluster();
    f.create();
    f.togglePanel(Memory);
    f.togglePanel(Shards);
    f.togglePanel(Store);
    f.togglePanel(Store);
    const int shardRows = f.core->table(Shards)->model()->rowCount();
    QVERIFY(shardRows > 10);

    QVERIFY(f.reload());
    QVERIFY(f.core->panels()[Memory]->isExpanded());
    QVERIFY(f.core->panels()[Shards]->isExpanded());
    QVERIFY(!f.core->panels()[Store]->isExpanded());
    QVERIFY(!f.core->panels()[Nodes]->isExpanded());

    fakecluster::FaultRule broken;
    broken.path = "/_cluster/stats";
    broken.status = 500;
    broken.body = R"({"error":{"type":"exception","reason":"stats failed"},"status":500})";
    f.cluster.addFault(broken);
    QVERIFY(f.reload());
    QVERIFY(hasToast(f.core, QString::fromStdString(*broken.body)));
    QCOMPARE(f.core->table(Shards)->model()->rowCount(), shardRows);
    QVERIFY(f.core->panels()[Shards]->isExpanded());
    QVERIFY(!f.core->findChild<LoadingOverlay*>()->isActive());
}

void MetricsViewTest::screenshots() {
    VARNEL_SCREENSHOTS_ONLY();
    CoreFixture f;
    f.selectCluster();
    f.create();
    f.togglePanel(Nodes);
    f.togglePanel(Docs);
    for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        varnel::test::saveScreenshot(&f.host, QStringLiteral("views/metrics-") + Theme::settingName(theme));
    }
    Theme::instance().setName(ThemeName::Light);
}

int main(int argc, char** argv) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    MetricsViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MetricsViewTest.moc"
