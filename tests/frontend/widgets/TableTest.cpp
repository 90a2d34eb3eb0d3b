#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "frontend/shell/Theme.h"
#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/table/DataTable.h"
#include "frontend/widgets/table/JsonTableModel.h"
#include "frontend/widgets/table/Pager.h"

using nlohmann::json;
using namespace varnel::frontend;

namespace {

json numberedRows(int count, const std::string& prefix = "index-") {
    json rows = json::array();
    for (int i = 1; i <= count; ++i) {
        rows.push_back({{"index", prefix + std::to_string(i)}, {"n", i}});
    }
    return rows;
}

// The `key` values of the rows on view, top to bottom.
json shown(const JsonTableModel& model, const std::string& key) {
    json values = json::array();
    for (int row = 0; row < model.rowCount(); ++row) {
        const json& record = model.rows()[static_cast<std::size_t>(model.loadedRow(row))];
        values.push_back(record.contains(key) ? record[key] : json());
    }
    return values;
}

void clickHeader(DataTable& table, int section) {
    QHeaderView* header = table.view()->horizontalHeader();
    const QPoint centre(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

QString text(const json& value) {
    return QString::fromStdString(value.dump());
}

template <typename T>
T* child(QWidget& parent, const QString& name) {
    T* found = parent.findChild<T*>(name);
    if (found == nullptr) {
        qFatal("no child %s", qPrintable(name));
    }
    return found;
}

}  // namespace

class TableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modelPassesTheModelTester();
    void titleClicksCycleDescendingAscendingUnsorted();
    void sortKinds_data();
    void sortKinds();
    void sortingUsesRawValuesAndKeepsLoadedOrder();
    void pageSizeChangeReturnsToPageOne();
    void shorterReloadShowsItsLastPage();
    void headerBoxTicksTheCurrentPageOnly();
    void cellWidgetsAreMadeForTheRowsOnView();
    void cellClicksNameTheLoadedRow();
    void cutCellsShowTheirWholeTextInABoundedTooltip();
    void oddRowsDoNotBreakTheTable();
    void columnsCanFillTheRow();
};

void TableTest::modelPassesTheModelTester() {
    JsonTableModel model(
        {{.title = QStringLiteral("名"), .key = "index", .sort = SortKind::Text},
         {.title = QStringLiteral("n"), .key = "n", .sort = SortKind::Numeric, .cell = CellKind::Tag},
         {.title = QStringLiteral("u"), .key = "n", .cell = CellKind::UsageBar}});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSelectionKey("index");
    model.setPage(1, 10);
    model.setRows(numberedRows(23));
    model.cycleSort(0);
    model.setPage(3, 10);
    QCOMPARE(model.rowCount(), 3);
    model.setCheckedKeys({QStringLiteral("index-1"), QStringLiteral("index-2")});
    model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole);
    model.setPageChecked(true);
    model.cycleSort(1);
    model.setRows(json::array());
    model.setRows(json::parse(R"([{"index":"x"}, 5, null, []])"));
    model.setSelectionKey({});
    model.setPage(1, 0);
    QCOMPARE(model.rowCount(), 4);
}

void TableTest::titleClicksCycleDescendingAscendingUnsorted() {
    DataTable table({{.title = QStringLiteral("A"), .key = "a", .sort = SortKind::Default},
                     {.title = QStringLiteral("B"), .key = "b", .sort = SortKind::Default},
                     {.title = QStringLiteral("C"), .key = "c"}});
    table.resize(600, 400);
    table.show();
    table.setRows(json::parse(R"([{"a":2,"b":"y","c":1},{"a":3,"b":"x","c":2},{"a":1,"b":"z","c":3}])"));
    JsonTableModel& model = *table.model();

    clickHeader(table, 0);
    QCOMPARE(model.sortOrder(), SortOrder::Descending);
    QCOMPARE(text(shown(model, "a")), text(json::parse("[3,2,1]")));
    clickHeader(table, 0);
    QCOMPARE(model.sortOrder(), SortOrder::Ascending);
    QCOMPARE(text(shown(model, "a")), text(json::parse("[1,2,3]")));
    clickHeader(table, 0);
    QCOMPARE(model.sortOrder(), SortOrder::None);
    QCOMPARE(text(shown(model, "a")), text(json::parse("[2,3,1]")));  // the loaded order again

    clickHeader(table, 0);
    clickHeader(table, 1);  // another column starts at descending, and the first lets go
    QCOMPARE(model.sortColumn(), 1);
    QCOMPARE(model.sortOrder(), SortOrder::Descending);
    QCOMPARE(text(shown(model, "b")), text(json::parse(R"(["z","y","x"])")));

    clickHeader(table, 2);  // not sortable
    QCOMPARE(model.sortColumn(), 1);
    QCOMPARE(model.sortOrder(), SortOrder::Descending);
}

void TableTest::sortKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<json>("values");
    QTest::addColumn<json>("ascending");
    QTest::addColumn<json>("descending");
    const auto d = static_cast<int>(SortKind::Default);
    const auto t = static_cast<int>(SortKind::Text);
    const auto n = static_cast<int>(SortKind::Numeric);
    QTest::newRow("default: texts by collation, not by value")
        << d << json::parse(R"(["9","45","100"])") << json::parse(R"(["100","45","9"])")
        << json::parse(R"(["9","45","100"])");
    QTest::newRow("default: numbers by value, null first")
        << d << json::parse("[3,null,10,2.5]") << json::parse("[null,2.5,3,10]")
        << json::parse("[10,3,2.5,null]");
    QTest::newRow("default: booleans stay in loaded order")
        << d << json::parse("[true,false,true]") << json::parse("[true,false,true]")
        << json::parse("[true,false,true]");
    QTest::newRow("default: mixed kinds group by kind")
        << d << json::parse(R"(["b",2,null,"a",1])") << json::parse(R"([null,1,2,"a","b"])")
        << json::parse(R"(["b","a",2,1,null])");
    QTest::newRow("text: 10 before 9, null first, case folded")
        << t << json::parse(R"(["9","10",null,"b","A"])") << json::parse(R"([null,"10","9","A","b"])")
        << json::parse(R"(["b","A","9","10",null])");
    QTest::newRow("text: numbers as their texts")
        << t << json::parse("[9,10,100]") << json::parse("[10,100,9]") << json::parse("[9,100,10]");
    QTest::newRow("text: Chinese by pinyin")
        << t << json::parse(R"(["张","阿","李"])") << json::parse(R"(["阿","李","张"])")
        << json::parse(R"(["张","李","阿"])");
    QTest::newRow("numeric: texts by value, null as 0")
        << n << json::parse(R"(["10","9",null,"0","1536"])") << json::parse(R"([null,"0","9","10","1536"])")
        << json::parse(R"(["1536","10","9",null,"0"])");
    QTest::newRow("numeric: non-numbers count as 0")
        << n << json::parse(R"(["5","x",-1])") << json::parse(R"([-1,"x","5"])")
        << json::parse(R"(["5","x",-1])");
}

void TableTest::sortKinds() {
    QFETCH(int, kind);
    QFETCH(json, values);
    QFETCH(json, ascending);
    QFETCH(json, descending);
    JsonTableModel model({{.title = QStringLiteral("v"), .key = "v", .sort = static_cast<SortKind>(kind)}});
    json rows = json::array();
    for (const json& value : values) {
        rows.push_back({{"v", value}});
    }
    model.setRows(rows);
    model.setSort(0, SortOrder::Ascending);
    QCOMPARE(text(shown(model, "v")), text(ascending));
    model.setSort(0, SortOrder::Descending);
    QCOMPARE(text(shown(model, "v")), text(descending));
}

void TableTest::sortingUsesRawValuesAndKeepsLoadedOrder() {
    // The size column shows formatted sizes but sorts by bytes; CSV keeps the loaded order.
    DataTable table(
        {{.title = QStringLiteral("size"),
          .key = "size",
          .sort = SortKind::Numeric,
          .text = [](const json& v, const json&) { return v.is_null() ? QString() : QStringLiteral("~"); }}});
    table.setRows(json::parse(R"([{"size":"10"},{"size":"9"},{"size":null}])"));
    table.model()->setSort(0, SortOrder::Ascending);
    QCOMPARE(text(shown(*table.model(), "size")), text(json::parse(R"([null,"9","10"])")));
    QCOMPARE(table.model()->index(1, 0).data().toString(), QStringLiteral("~"));
    QCOMPARE(text(table.model()->index(1, 0).data(JsonTableModel::RawValueRole).value<json>()),
             text(json("9")));
    QCOMPARE(table.csvText(), QStringLiteral("size\n10\n9\n"));
}

void TableTest::pageSizeChangeReturnsToPageOne() {
    DataTable table({{.title = QStringLiteral("索引名"), .key = "index"}});
    table.show();
    table.setRows(numberedRows(23));
    QCOMPARE(table.page(), 1);
    QCOMPARE(table.pageSize(), 10);
    QCOMPARE(table.model()->rowCount(), 10);
    QVERIFY(table.pager()->isVisible());

    QTest::mouseClick(child<QWidget>(table, QStringLiteral("pagerPage3")), Qt::LeftButton);
    QCOMPARE(table.page(), 3);
    QCOMPARE(text(shown(*table.model(), "index")),
             text(json::parse(R"(["index-21","index-22","index-23"])")));

    auto* sizes = child<QComboBox>(table, QStringLiteral("pagerSize"));
    QCOMPARE(sizes->count(), 5);
    QSignalSpy pageChanges(&table, &DataTable::pageChanged);
    const int twenty = sizes->findData(20);
    QVERIFY(twenty >= 0);
    sizes->setCurrentIndex(twenty);
    Q_EMIT sizes->activated(twenty);
    QCOMPARE(table.page(), 1);
    QCOMPARE(table.pageSize(), 20);
    QCOMPARE(table.pager()->pageCount(), 2);
    QCOMPARE(table.model()->rowCount(), 20);
    QCOMPARE(pageChanges.count(), 1);
    QCOMPARE(table.findChild<QWidget*>(QStringLiteral("pagerPage3")), nullptr);

    // A single page still shows its pager.
    table.setRows(numberedRows(3));
    QVERIFY(table.pager()->isVisible());
    QCOMPARE(table.pager()->pageCount(), 1);
}

void TableTest::shorterReloadShowsItsLastPage() {
    DataTable table({{.title = QStringLiteral("索引名"), .key = "index"}});
    table.setRows(numberedRows(23));
    table.pager()->setPage(3);
    table.setRows(numberedRows(12, "new-"));
    QCOMPARE(table.page(), 2);
    QCOMPARE(text(shown(*table.model(), "index")), text(json::parse(R"(["new-11","new-12"])")));
    table.setRows(numberedRows(15));  // page 2 still exists: it stays
    QCOMPARE(table.page(), 2);
    table.setRows(json::array());
    QCOMPARE(table.page(), 1);
    QCOMPARE(table.model()->rowCount(), 0);
}

void TableTest::headerBoxTicksTheCurrentPageOnly() {
    DataTable table({{.title = QStringLiteral("索引名"), .key = "index"}});
    table.setSelectionKey("index");
    table.resize(500, 600);
    table.show();
    table.setRows(numberedRows(15));
    QSignalSpy changes(&table, &DataTable::checkedKeysChanged);

    clickHeader(table, 0);
    QCOMPARE(table.checkedKeys().size(), 10);
    QVERIFY(table.checkedKeys().contains(QStringLiteral("index-10")));
    QVERIFY(!table.checkedKeys().contains(QStringLiteral("index-11")));
    QCOMPARE(table.model()->pageCheckState(), Qt::Checked);

    table.pager()->setPage(2);
    QCOMPARE(table.model()->pageCheckState(), Qt::Unchecked);
    // A row's own box.
    QTableView* view = table.view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(table.model()->index(0, 0)).center());
    QCOMPARE(table.model()->pageCheckState(), Qt::PartiallyChecked);
    QVERIFY(table.checkedKeys().contains(QStringLiteral("index-11")));
    clickHeader(table, 0);  // a partly ticked page becomes fully ticked
    QCOMPARE(table.checkedKeys().size(), 15);
    clickHeader(table, 0);  // and a fully ticked one is cleared, the other page untouched
    QCOMPARE(table.checkedKeys().size(), 10);
    QVERIFY(!changes.isEmpty());

    // Ticks are kept by key across reloads, for keys no longer listed too.
    table.setRows(numberedRows(3));
    QCOMPARE(table.checkedKeys().size(), 10);
    QCOMPARE(table.model()->pageCheckState(), Qt::Checked);
    table.clearCheckedKeys();
    QVERIFY(table.checkedKeys().isEmpty());
}

void TableTest::cellWidgetsAreMadeForTheRowsOnView() {
    QStringList made;
    DataTable table({{.title = QStringLiteral("索引名"), .key = "index"},
                     {.title = QStringLiteral("操作"),
                      .key = "actions",
                      .cell = CellKind::Widget,
                      .widget = [&made](const json& row) {
                          const QString name = QString::fromStdString(row["index"].get<std::string>());
                          made.append(name);
                          auto* button = new QPushButton(QStringLiteral("操作"));
                          button->setObjectName(QStringLiteral("action-") + name);
                          return button;
                      }}});
    table.resize(500, 600);
    table.show();
    table.setRows(numberedRows(23));
    QCOMPARE(made.size(), 10);
    QVERIFY(table.findChild<QPushButton*>(QStringLiteral("action-index-10")) != nullptr);
    made.clear();
    table.pager()->setPage(3);
    QCOMPARE(made, QStringList(
                       {QStringLiteral("index-21"), QStringLiteral("index-22"), QStringLiteral("index-23")}));
    QCOMPARE(table.view()->indexWidget(table.model()->index(2, 1))->findChild<QPushButton*>()->objectName(),
             QStringLiteral("action-index-23"));
}

void TableTest::cellClicksNameTheLoadedRow() {
    DataTable table(
        {{.title = QStringLiteral("索引名"), .key = "index", .sort = SortKind::Text, .clickable = true}});
    table.resize(400, 500);
    table.show();
    table.setRows(numberedRows(3));
    table.model()->setSort(0, SortOrder::Descending);
    QSignalSpy clicks(&table, &DataTable::cellClicked);
    QTableView* view = table.view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(table.model()->index(0, 0)).center());
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.first().at(0).toInt(), 2);  // "index-3", the third row loaded
    QCOMPARE(clicks.first().at(1).toInt(), 0);
}

void TableTest::cutCellsShowTheirWholeTextInABoundedTooltip() {
    const std::string longName(400, 'x');
    DataTable table({{.title = QStringLiteral("索引名"), .key = "index", .width = 120, .ellipsis = true},
                     {.title = QStringLiteral("短"), .key = "short", .width = 200}});
    table.resize(400, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    table.setRows(json::array({{{"index", longName + " tail"}, {"short", "ok"}}}));
    QTableView* view = table.view();

    const QRect cut = view->visualRect(table.model()->index(0, 0));
    QHelpEvent help(QEvent::ToolTip, cut.center(), view->viewport()->mapToGlobal(cut.center()));
    QApplication::sendEvent(view->viewport(), &help);
    ToolTip* tip = ToolTip::current();
    QVERIFY(tip != nullptr);
    QCOMPARE(tip->text(), QString::fromStdString(longName + " tail"));
    QVERIFY(tip->width() <= 800);
    QVERIFY(tip->height() > 2 * tip->fontMetrics().height());  // wrapped, not cut

    const QRect fits = view->visualRect(table.model()->index(0, 1));
    QHelpEvent quiet(QEvent::ToolTip, fits.center(), view->viewport()->mapToGlobal(fits.center()));
    QApplication::sendEvent(view->viewport(), &quiet);
    QCOMPARE(ToolTip::current(), nullptr);
}

void TableTest::oddRowsDoNotBreakTheTable() {
    DataTable table(
        {{.title = QStringLiteral("a"), .key = "a", .sort = SortKind::Default, .cell = CellKind::Tag},
         {.title = QStringLiteral("u"), .key = "u", .cell = CellKind::UsageBar}});
    table.resize(400, 300);
    table.show();
    table.setRows(json::parse(R"([1, null, "x", {"a":{"deep":[1,2]},"u":"NaN"}, {"u":1e308}, []])"));
    table.model()->setSort(0, SortOrder::Ascending);
    QCOMPARE(table.model()->rowCount(), 6);
    QVERIFY(!table.view()->grab().isNull());
    table.setRows(json("not an array"));
    QCOMPARE(table.model()->rowCount(), 0);
    QVERIFY(!table.grab().isNull());
}

void TableTest::columnsCanFillTheRow() {
    DataTable table({{.title = QStringLiteral("a"), .key = "a", .width = 100},
                     {.title = QStringLiteral("b"), .key = "b", .width = 300}});
    table.resize(800, 300);
    table.show();
    QHeaderView* header = table.view()->horizontalHeader();
    QCOMPARE(header->sectionSize(0), 100);  // as given unless asked to fill
    table.setColumnsFillWidth(true);
    const int room = table.view()->viewport()->width();
    QVERIFY(std::abs(header->sectionSize(0) - room / 4) <= 1);
    QVERIFY(std::abs(header->sectionSize(0) + header->sectionSize(1) - room) <= 2);
    table.resize(400, 300);  // narrower than the columns: they keep their widths
    QTRY_COMPARE(header->sectionSize(0), 100);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Theme::instance();
    TableTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TableTest.moc"
