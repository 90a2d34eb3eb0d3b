#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <nlohmann/json.hpp>

#include "IndexHarness.h"
#include "IndexTests.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/indexes/IndexColumns.h"
#include "frontend/views/indexes/KnownIndexes.h"
#include "frontend/views/indexes/RowActionButton.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/table/DataTable.h"

using namespace varnel::frontend;
using nlohmann::json;
using varnel::test::IndexHarness;

namespace {

// Replaces the cluster's index listing with these rows.
void cannedListing(fakecluster::FakeCluster& cluster, const char* rows) {
    cluster.addFault({.method = "GET", .path = "/_cat/indices", .status = 200, .body = std::string(rows)});
}

QString label(const IndexHarness& h, const char* name) {
    return h.child<QLabel>(QString::fromLatin1(name))->text();
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

}  // namespace

void IndexTableTest::withoutClusterSearchShowsTheServiceError() {
    IndexHarness h(false);
    h.clickSearch();
    QTRY_VERIFY(h.hasToast(ToastKind::Error, QStringLiteral("请先选择一个集群")));
    QCOMPARE(h.table()->rows().size(), 0u);
    QCOMPARE(label(h, "indexCount"), QStringLiteral("共计0个"));
}

void IndexTableTest::nothingLoadsBeforeTheFirstSearch() {
    IndexHarness h;
    h.cluster().createIndex("web");
    QTest::qWait(100);
    QCOMPARE(h.cluster().requestCount(), 0u);
    QCOMPARE(label(h, "indexCount"), QStringLiteral("共计0个"));
    QCOMPARE(label(h, "selectionCount"), QStringLiteral(" 你选中了 0 行。"));
}

void IndexTableTest::searchFiltersAndFeedsKnownIndexes() {
    IndexHarness h;
    for (const char* name : {"logs-a", "app-log", "web"}) {
        h.cluster().createIndex(name);
    }
    h.search(QStringLiteral("log"));
    QCOMPARE(sorted(h.shownColumn("index")),
             (QStringList{QStringLiteral("app-log"), QStringLiteral("logs-a")}));
    QCOMPARE(label(h, "indexCount"), QStringLiteral("共计2个"));
    const auto listing = h.cluster().lastRequest();
    QVERIFY(listing.has_value());
    QCOMPARE(listing->path, std::string("/_cat/indices"));
    QVERIFY(listing->query.find("index=*log*") != std::string::npos);
    QCOMPARE(sorted(KnownIndexes::load()),
             (QStringList{QStringLiteral("app-log"), QStringLiteral("logs-a")}));

    // The magnifier loads the box's text as well; an emptied box lists every index.
    h.search();
    QCOMPARE(h.table()->rows().size(), 3u);
    QCOMPARE(KnownIndexes::load().size(), 3);
    QCOMPARE(KnownIndexes::load().last(), QStringLiteral("web"));
    QVERIFY(h.toasts().isEmpty());
}

void IndexTableTest::unreadableKnownListStillFillsTheTable() {
    IndexHarness h;
    h.cluster().createIndex("web");
    const QString key = QString::fromLatin1(KnownIndexes::kKey);
    QSettings(KnownIndexes::storeFile(), QSettings::IniFormat).setValue(key, QStringLiteral("{\"web\":1}"));
    h.search();
    QCOMPARE(h.shownColumn("index"), QStringList{QStringLiteral("web")});
    QString error;
    KnownIndexes::load(&error);
    QTRY_VERIFY(h.hasToast(ToastKind::Error, error));
    QCOMPARE(QSettings(KnownIndexes::storeFile(), QSettings::IniFormat).value(key).toString(),
             QStringLiteral("{\"web\":1}"));
}

void IndexTableTest::cellsTagsAndSorting() {
    IndexHarness h;
    cannedListing(h.cluster(), R"([
      {"index":"a-ten","health":"green","status":"open","pri":"1","rep":"0","docs.count":"10","docs.deleted":"0","store.size":"10"},
      {"index":"b-nine","health":"yellow","status":"open","pri":"1","rep":"1","docs.count":"9","docs.deleted":"1","store.size":"9"},
      {"index":"c-closed","status":"close","pri":"1","rep":"1","docs.count":null,"docs.deleted":null,"store.size":null},
      {"index":"d-red","health":"red","status":"open","pri":"2","rep":"1","docs.count":"0","docs.deleted":"0","store.size":"0"}])");
    h.search();
    QCOMPARE(h.model()->rowCount(), 4);

    // Cells in loaded order: sizes as byte texts, tags by kind.
    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return h.model()->index(row, h.model()->modelColumn(column)).data(role);
    };
    QCOMPARE(cell(0, StoreSizeColumn).toString(), QStringLiteral("10 B"));
    QCOMPARE(cell(2, StoreSizeColumn).toString(), QString());
    QCOMPARE(cell(3, StoreSizeColumn).toString(), QStringLiteral("0 Bytes"));
    const QList<TagKind> health = {TagKind::Success, TagKind::Warning, TagKind::Error, TagKind::Error};
    const QList<TagKind> status = {TagKind::Success, TagKind::Success, TagKind::Error, TagKind::Success};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(cell(row, HealthColumn, JsonTableModel::TagKindRole).toInt(), static_cast<int>(health[row]));
        QCOMPARE(cell(row, StatusColumn, JsonTableModel::TagKindRole).toInt(), static_cast<int>(status[row]));
    }

    // A closed index offers to open, an open one to close.
    for (const auto& [index, entry] : {std::pair{"c-closed", "打开索引"}, std::pair{"a-ten", "关闭索引"}}) {
        QVERIFY(h.rowButton(QString::fromUtf8(index)) != nullptr);
        QTest::mouseClick(h.rowButton(QString::fromUtf8(index)), Qt::LeftButton);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = IndexHarness::openMenu(QStringLiteral("rowActionMenu"))) != nullptr);
        QCOMPARE(menu->actions().size(), 11);
        QCOMPARE(menu->findChild<QAction*>(QStringLiteral("openCloseIndex"))->text(),
                 QString::fromUtf8(entry));
        menu->close();
        QTRY_VERIFY(IndexHarness::openMenu(QStringLiteral("rowActionMenu")) == nullptr);
    }

    // Text sorting: descending first, then ascending with "10" before "9" and null first.
    h.clickHeader(DocsCountColumn);
    QCOMPARE(h.shownColumn("docs.count"), (QStringList{QStringLiteral("9"), QStringLiteral("10"),
                                                       QStringLiteral("0"), QStringLiteral("<null>")}));
    h.clickHeader(DocsCountColumn);
    QCOMPARE(h.shownColumn("index"), (QStringList{QStringLiteral("c-closed"), QStringLiteral("d-red"),
                                                  QStringLiteral("a-ten"), QStringLiteral("b-nine")}));
    // Sizes sort as bytes, null as 0: the closed index first, 9 bytes before 10.
    h.clickHeader(StoreSizeColumn);
    h.clickHeader(StoreSizeColumn);
    QCOMPARE(h.shownColumn("index"), (QStringList{QStringLiteral("c-closed"), QStringLiteral("d-red"),
                                                  QStringLiteral("b-nine"), QStringLiteral("a-ten")}));
    // The third click restores the loaded order; the loaded rows never moved.
    h.clickHeader(StoreSizeColumn);
    QCOMPARE(h.shownColumn("index"), (QStringList{QStringLiteral("a-ten"), QStringLiteral("b-nine"),
                                                  QStringLiteral("c-closed"), QStringLiteral("d-red")}));
}

void IndexTableTest::sizeThatIsNotAByteCountShowsAsItCame() {
    IndexHarness h;
    // A server that ignores the request for byte counts.
    cannedListing(h.cluster(), R"([
      {"index":"human","health":"green","status":"open","pri":"1","rep":"0","docs.count":"3","docs.deleted":"0","store.size":"88.1kb"},
      {"index":"bytes","health":"green","status":"open","pri":"1","rep":"0","docs.count":"3","docs.deleted":"0","store.size":"2048"}])");
    h.search();
    QCOMPARE(h.model()->rowCount(), 2);
    const auto size = [&](int row) {
        return h.model()->index(row, h.model()->modelColumn(StoreSizeColumn)).data().toString();
    };
    QCOMPARE(size(0), QStringLiteral("88.1kb"));
    QCOMPARE(size(1), QStringLiteral("2 KB"));
}

void IndexTableTest::rowButtonKeepsItsLookOnStripedRows() {
    IndexHarness h;
    h.cluster().createIndex("a-first");
    h.cluster().createIndex("b-second");
    h.search();
    QCOMPARE(h.model()->rowCount(), 2);
    // Each button as drawn over its row, without the corners that blend into the row.
    const auto drawn = [&](const char* index) {
        RowActionButton* button = h.rowButton(QString::fromLatin1(index));
        QWidget* viewport = button->parentWidget()->parentWidget();
        const QRect area(button->mapTo(viewport, QPoint(0, 0)), button->size());
        return viewport->grab(area.adjusted(3, 3, -3, -3)).toImage();
    };
    const QImage plain = drawn("a-first");
    const QImage striped = drawn("b-second");
    QCOMPARE(striped, plain);  // the same button on either row
    const QRgb stripe = Theme::instance().palette().surfaceAlt.rgb();
    int likeStripe = 0;
    for (int y = 0; y < striped.height(); ++y) {
        for (int x = 0; x < striped.width(); ++x) {
            likeStripe += striped.pixel(x, y) == stripe ? 1 : 0;
        }
    }
    QVERIFY(likeStripe < striped.width() * striped.height() / 4);  // and not in the stripe's colour
}

void IndexTableTest::pageSizeChangeShowsPageOne() {
    IndexHarness h;
    for (int i = 0; i < 45; ++i) {
        h.cluster().createIndex("idx-" + std::to_string(100 + i));
    }
    h.search();
    QTest::mouseClick(h.child<QWidget>(QStringLiteral("pagerPage3")), Qt::LeftButton);
    QCOMPARE(h.table()->page(), 3);
    auto* sizes = h.child<QComboBox>(QStringLiteral("pagerSize"));
    const int twenty = sizes->findData(20);
    QVERIFY(twenty >= 0);
    sizes->setCurrentIndex(twenty);
    Q_EMIT sizes->activated(twenty);
    QCOMPARE(h.table()->page(), 1);
    QCOMPARE(h.model()->rowCount(), 20);
}

void IndexTableTest::aliasesForTheCurrentPageInLoadOrder() {
    IndexHarness h;
    for (int i = 0; i < 25; ++i) {
        const std::string n = std::to_string(10 + i);
        h.cluster().createIndex("idx-" + n, {.aliases = {"al-" + n}});
    }
    h.search();
    QStringList loaded;
    for (const json& row : h.table()->rows()) {
        loaded.append(QString::fromStdString(row["index"].get<std::string>()));
    }
    const auto aliasOf = [&](int loadedRow) {
        const json& row = h.table()->rows()[static_cast<std::size_t>(loadedRow)];
        return row.contains("alias") ? QString::fromStdString(row["alias"].get<std::string>()) : QString();
    };

    QTest::mouseClick(h.child<QPushButton>(QStringLiteral("readAliasesButton")), Qt::LeftButton);
    QVERIFY(h.waitIdle());
    QTest::mouseClick(h.child<QWidget>(QStringLiteral("pagerPage2")), Qt::LeftButton);
    h.cluster().clearRequests();
    QTest::mouseClick(h.child<QPushButton>(QStringLiteral("readAliasesButton")), Qt::LeftButton);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.requests(), QStringList{QStringLiteral("GET /") + loaded.mid(10, 10).join(QLatin1Char(',')) +
                                       QStringLiteral("/_alias")});
    for (int row = 0; row < 25; ++row) {
        const QString expected = row < 20 ? QStringLiteral("al-") + loaded[row].mid(4) : QString();
        QCOMPARE(aliasOf(row), expected);
    }
    // The alias column shows what was read.
    QCOMPARE(h.model()->index(0, h.model()->modelColumn(AliasColumn)).data().toString(),
             QStringLiteral("al-") + loaded[10].mid(4));
}

// A load overtaken by a newer one neither hides the newer one's overlay nor shows its own
// failure; the newer reply fills the table.
void IndexTableTest::overtakenLoadLeavesTheNewerOneAlone() {
    IndexHarness h;
    h.cluster().createIndex("web");
    fakecluster::FaultRule slowFailure;
    slowFailure.method = "GET";
    slowFailure.path = "/_cat/indices";
    slowFailure.status = 500;
    slowFailure.body = R"({"error":"overtaken","status":500})";
    slowFailure.delay = std::chrono::milliseconds(300);
    slowFailure.times = 1;
    h.cluster().addFault(slowFailure);
    fakecluster::FaultRule slowAnswer;
    slowAnswer.method = "GET";
    slowAnswer.path = "/_cat/indices";
    slowAnswer.delay = std::chrono::milliseconds(3000);
    slowAnswer.times = 1;
    h.cluster().addFault(slowAnswer);

    auto* box = h.child<QLineEdit>(QStringLiteral("indexSearch"));
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(h.cluster().requests().size(), std::size_t{1});
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(h.cluster().requests().size(), std::size_t{2});
    auto* overlay = h.table()->findChild<LoadingOverlay*>();
    QTest::qWait(700);  // the first, failing reply has arrived
    QVERIFY(overlay->isActive());
    QVERIFY(h.toasts().filter(QStringLiteral("overtaken")).isEmpty());
    QVERIFY(h.waitIdle());
    QCOMPARE(h.shownColumn("index"), QStringList{QStringLiteral("web")});
    QVERIFY(h.toasts().filter(QStringLiteral("overtaken")).isEmpty());
}

void IndexTableTest::clusterSelectionEmptiesEverything() {
    // Declared first so it outlives the service's pooled connections to it.
    fakecluster::FakeCluster other;
    other.start();
    IndexHarness h;
    for (const char* name : {"shared-a", "shared-b"}) {
        h.cluster().createIndex(name, {.aliases = {std::string("old-") + name}});
        other.createIndex(name);
    }
    h.search();
    h.tick(QStringLiteral("shared-a"));
    QTest::mouseClick(h.child<QPushButton>(QStringLiteral("readAliasesButton")), Qt::LeftButton);
    QVERIFY(h.waitIdle());
    QVERIFY(h.table()->rows()[0].contains("alias"));
    QCOMPARE(h.child<QLabel>(QStringLiteral("selectionCount"))->text(), QStringLiteral(" 你选中了 1 行。"));

    h.connectTo(other);
    h.cluster().clearRequests();
    varnel::Connect selected;
    selected.name = "other";
    selected.host = other.baseUrl();
    h.bus().publishSelectNode(selected);
    QCOMPARE(h.table()->rows().size(), 0u);
    QVERIFY(h.table()->checkedKeys().isEmpty());
    QCOMPARE(h.child<QLabel>(QStringLiteral("indexCount"))->text(), QStringLiteral("共计0个"));
    QCOMPARE(h.child<QLabel>(QStringLiteral("selectionCount"))->text(), QStringLiteral(" 你选中了 0 行。"));
    QTest::qWait(100);
    QCOMPARE(other.requestCount(), 0u);  // waits for the next search

    h.search();
    QTest::mouseClick(h.child<QPushButton>(QStringLiteral("readAliasesButton")), Qt::LeftButton);
    QVERIFY(h.waitIdle());
    QCOMPARE(h.table()->rows().size(), 2u);
    for (const json& row : h.table()->rows()) {
        QVERIFY2(!row.contains("alias"), row.dump().c_str());
    }
    QVERIFY(h.requests().isEmpty());
}

void IndexTableTest::csvOfTheLoadedRows() {
    IndexHarness h;
    cannedListing(h.cluster(), R"([
      {"index":"web","health":"green","status":"open","pri":"1","rep":"0","docs.count":"3","docs.deleted":"0","store.size":"1536","uuid":"x"},
      {"index":"old","status":"close","pri":"1","rep":"1","docs.count":null,"docs.deleted":null,"store.size":null}])");
    h.search();
    h.clickHeader(IndexNameColumn);  // sorting the view leaves the export in load order
    QTest::mouseClick(h.child<QPushButton>(QStringLiteral("exportCsvButton")), Qt::LeftButton);
    QFile file(QDir(h.downloads()).filePath(QStringLiteral("索引列表.csv")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    QCOMPARE(csv, QStringLiteral("索引名,别名,健康,状态,主分片,副本,文档总数,未清除的已删文档,占用存储,操作\n"
                                 "web,,green,open,1,0,3,0,1536,\n"
                                 "old,,,close,1,1,,,,"));
}
