// Grabs every shared element in both themes into PNG files for a person to look at; it asserts
// only that the pictures were written, and runs only when VARNEL_SCREENSHOTS names a folder.
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "Screenshots.h"
#include "frontend/helpers/ByteSize.h"
#include "frontend/helpers/DateTimeText.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/CollapsePanel.h"
#include "frontend/widgets/Drawer.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/PopConfirm.h"
#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/UsageBar.h"
#include "frontend/widgets/code/CodeBlock.h"
#include "frontend/widgets/code/CompletionPopup.h"
#include "frontend/widgets/code/FindBar.h"
#include "frontend/widgets/code/JsonEditor.h"
#include "frontend/widgets/table/DataTable.h"

using nlohmann::json;
using namespace varnel::frontend;

namespace {

// Adds the current theme's setting name to the file name, so the light and dark runs do not
// overwrite each other's pictures. The theme must therefore be set before this is called.
void save(QWidget* widget, const QString& name) {
    const QString theme = Theme::settingName(Theme::instance().name());
    varnel::test::saveScreenshot(widget, QStringLiteral("gallery/%1-%2").arg(name, theme));
}

// Builds twelve rows whose fields match the keys in nodeColumns(), apart from actions, whose cell
// is built from the whole row and needs no field.
json nodeRows() {
    json rows = json::array();
    // One entry for each row, so the list must grow with the loop. It has values on both sides of
    // the limits at 60 and 80, and the null pointer at index 7 becomes a JSON null for node-8.
    const char* heap[] = {"9", "45", "100", "59", "60", "79", "80", nullptr, "12", "33", "71", "5"};
    for (int i = 0; i < 12; ++i) {
        // The row at index 2 gets a name too long for its 130 pixel column, so the ellipsis shows.
        // Store sizes grow with the square of the position, from 1536 * 1 * 1000 = 1536000 to 1536
        // * 144 * 1000 = 221184000, which still fits an int. The start times need the LL suffix,
        // as they are beyond 32 bits, and lie 61 seconds apart.
        rows.push_back(
            {{"ip", "10.0.0." + std::to_string(i + 1)},
             {"name", "node-" + std::to_string(i + 1) + (i == 2 ? "-with-a-rather-long-name" : "")},
             {"node.role", i % 3 == 0 ? "cdfhilmrstw" : "di"},
             {"master", i == 0 ? "*" : "-"},
             {"heap.percent", heap[i] != nullptr ? json(heap[i]) : json()},
             {"store.size", std::to_string(1536 * (i + 1) * (i + 1) * 1000)},
             {"start", 1714525387000LL + i * 61000LL}});
    }
    return rows;
}

// Shows each kind of cell used by the gallery: plain text, link, tag, usage bar and widget. The
// designated initialisers must keep the order in which Column declares its fields, and those left
// out take their defaults. The test sorts by position with setSort(4, ...), so inserting or moving
// a column here can change what is sorted.
QList<Column> nodeColumns() {
    return {
        {.title = QStringLiteral("IP"),
         .key = "ip",
         .width = 100,
         .resizable = true,
         .sort = SortKind::Default},
        {.title = QStringLiteral("名称"),
         .key = "name",
         .width = 130,
         .resizable = true,
         .sort = SortKind::Text,
         .ellipsis = true,
         .tone = CellTone::Link,
         .clickable = true},
        {.title = QStringLiteral("角色"),
         .key = "node.role",
         .sort = SortKind::Default,
         .cell = CellKind::Tag,
         .tagKind = [](const json&, const json&) { return TagKind::Info; }},
        {.title = QStringLiteral("主节点"),
         .key = "master",
         .width = 70,
         .sort = SortKind::Default,
         .cell = CellKind::Tag,
         .text = [](const json& v,
                    const json&) { return v == "*" ? QStringLiteral("是") : QStringLiteral("否"); },
         .tagKind = [](const json& v,
                       const json&) { return v == "*" ? TagKind::Success : TagKind::Default; }},
        {.title = QStringLiteral("堆使用率"),
         .key = "heap.percent",
         .sort = SortKind::Default,
         .cell = CellKind::UsageBar},
        {.title = QStringLiteral("占用存储"),
         .key = "store.size",
         .sort = SortKind::Numeric,
         .text = [](const json& v, const json&) { return byteSizeText(v); }},
        {.title = QStringLiteral("开始时间"),
         .key = "start",
         .width = 170,
         .sort = SortKind::Default,
         .tone = CellTone::Secondary,
         .text = [](const json& v, const json&) { return dateTimeText(v); }},
        {.title = QStringLiteral("操作"),
         .key = "actions",
         .cell = CellKind::Widget,
         .widget =
             [](const json& row) {
                 // Made without a parent and returned, so the caller has to place it.
                 auto* button = new QPushButton(QStringLiteral("终止"));
                 // Only the first node has a master value of "*", so the picture has one disabled
                 // button among enabled ones.
                 button->setEnabled(row["master"] != "*");
                 return button;
             }},
    };
}

}  // namespace

// The single test runs once for each row of its data function, so one start of the program yields
// the light set and then the dark one.
class GalleryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grabInBothThemes_data();
    void grabInBothThemes();
};

void GalleryTest::grabInBothThemes_data() {
    // The theme travels as int, so the enum needs no meta-type, and is cast back in the test.
    QTest::addColumn<int>("theme");
    QTest::newRow("light") << static_cast<int>(ThemeName::Light);
    QTest::newRow("dark") << static_cast<int>(ThemeName::Dark);
}

// Goes through the elements section by section: build, show, wait where needed, then save. The
// top-level widgets are locals that live until the function ends, while their children are freed
// with them. A failing QVERIFY leaves the function, so the pictures after it are not taken for
// that theme.
void GalleryTest::grabInBothThemes() {
    // Stands first, so that without a target folder neither the theme is changed nor a widget
    // built.
    VARNEL_SCREENSHOTS_ONLY();
    QFETCH(int, theme);
    // Set before the widgets are made, so they are built in the right theme; save() reads the same
    // setting for the file name.
    Theme::instance().setName(static_cast<ThemeName>(theme));

    // A view: heading row, table with check column, sorted, with its pager.
    QWidget page;
    page.resize(1100, 640);
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 0, 16, 0);
    auto* heading = new HeadingRow(QStringLiteral("节点"), &page);
    heading->addRefreshButton();
    heading->addWidget(new QLabel(QStringLiteral("共计 12 个"), heading));
    heading->addWidget(new QPushButton(QStringLiteral("导出为csv"), heading));
    layout->addWidget(heading);
    auto* table = new DataTable(nodeColumns(), &page);
    // Names the field that identifies a row. The checked keys below are values of this field,
    // which is why they are addresses, and nodeRows() gives each row a different one.
    table->setSelectionKey("ip");
    table->setRows(nodeRows());
    table->setCheckedKeys({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.3")});
    table->model()->setSort(4, SortOrder::Descending);
    layout->addWidget(table);
    layout->addStretch();
    page.show();
    // Grabbing before the window is exposed could catch a table that has not been laid out yet.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    save(&page, QStringLiteral("table"));

    // A long tooltip wraps at 800 px.
    ToolTip::showText(QString::fromStdString(std::string(60, 'x')) + QStringLiteral(" ") +
                          QStringLiteral("一个很长的索引名称，").repeated(12) + QStringLiteral(" tail"),
                      table->view()->viewport(), QRect(0, 0, 200, 40),
                      table->view()->viewport()->mapToGlobal(QPoint(20, 20)));
    // Without a current tip the picture is left out. After the grab the tip is hidden, so it does
    // not linger over the later sections.
    if (ToolTip* tip = ToolTip::current()) {
        save(tip, QStringLiteral("tooltip"));
        ToolTip::hideTip();
    }

    // The same table loading, and an empty, bordered, unpaged one.
    auto* overlay = new LoadingOverlay(table);
    // The overlay is a child of the table, so grabbing the table includes it.
    overlay->setActive(true);
    save(table, QStringLiteral("loading"));
    overlay->setActive(false);
    // setRows() is never called on this table, so the grab shows it with its headers and no data.
    DataTable empty({{.title = QStringLiteral("健康指标"), .key = "k", .width = 200},
                     {.title = QStringLiteral("值"), .key = "v"},
                     {.title = QStringLiteral("完整键"), .key = "key"}});
    empty.setPaged(false);
    empty.setGridLines(true);
    empty.resize(600, 200);
    empty.show();
    save(&empty, QStringLiteral("table-empty"));
    // Picks the colour by the row's key, not by the cell's own value, which is why the first
    // argument is unused. With the rows below, cluster_name and the green status give Success,
    // unassigned_shards gives Warning whatever its number, and number_of_nodes falls through to
    // Default. A status other than green would give Error.
    const auto kindOf = [](const json&, const json& row) {
        const std::string key = row["key"];
        return key == "cluster_name"        ? TagKind::Success
               : key == "unassigned_shards" ? TagKind::Warning
               : key == "status"            ? (row["v"] == "green" ? TagKind::Success : TagKind::Error)
                                            : TagKind::Default;
    };
    DataTable bordered({{.title = QStringLiteral("健康指标"), .key = "k", .width = 220},
                        {.title = QStringLiteral("值"),
                         .key = "v",
                         .width = 160,
                         .cell = CellKind::Tag,
                         .ellipsis = true,
                         .tipPlacement = TipPlacement::Left,
                         .tagKind = kindOf},
                        {.title = QStringLiteral("完整键"), .key = "key"}});
    bordered.setPaged(false);
    bordered.setGridLines(true);
    bordered.setStriped(false);
    // The values mix strings, whole numbers and the fraction 100.0, so the picture also shows how
    // each JSON type is turned into text.
    bordered.setRows(json::parse(R"([
        {"k":"集群名称","v":"prod-logging","key":"cluster_name"},
        {"k":"集群健康状态（绿色、黄色、红色）","v":"green","key":"status"},
        {"k":"集群中的节点数","v":3,"key":"number_of_nodes"},
        {"k":"未分配的分片数","v":0,"key":"unassigned_shards"},
        {"k":"活跃分片百分比","v":100.0,"key":"active_shards_percent_as_number"}])"));
    bordered.resize(600, 240);
    bordered.show();
    save(&bordered, QStringLiteral("table-bordered"));

    // Usage bars at the thresholds.
    QWidget bars;
    auto* barsLayout = new QVBoxLayout(&bars);
    // The first and last values on either side of the limits: 59 is still green, 60 and 79 are
    // orange, 80 and 100 are red, and the text that is no number is red too.
    for (const json& value :
         {json("0"), json("59"), json("60"), json("79"), json("80"), json("100"), json("n/a")}) {
        auto* bar = new UsageBar(&bars);
        bar->setValue(value);
        barsLayout->addWidget(bar);
    }
    bars.resize(140, 200);
    bars.setAutoFillBackground(true);
    bars.show();
    save(&bars, QStringLiteral("usage-bars"));

    // A drawer over a window, with a code block with line numbers as its body.
    QWidget window;
    window.resize(1000, 600);
    window.setAutoFillBackground(true);
    auto* windowLayout = new QVBoxLayout(&window);
    auto* behind = new DataTable(nodeColumns(), &window);
    behind->setRows(nodeRows());
    windowLayout->addWidget(behind);
    window.show();
    // Built on the table but laid over the whole window once opened, so the window is grabbed
    // below and not the drawer.
    auto* drawer = new Drawer(behind);
    drawer->setTitle(QStringLiteral("logs-2024.05.01"));
    auto* code = new CodeBlock(drawer);
    code->setLineNumbersVisible(true);
    // Parsing and dumping again breaks the one-line text into lines indented by one space per
    // level. The library's default object type sorts its keys, so index comes before settings and
    // shards_acknowledged last.
    code->setCode(QString::fromStdString(
        json::parse(
            R"({"acknowledged":true,"shards_acknowledged":true,"index":"logs","settings":{"number_of_shards":1,"number_of_replicas":0,"mapping":{"ratio":0.25,"tags":["a","b"],"missing":null}}})")
            .dump(1)));
    drawer->setBodyWidget(code);
    drawer->addFooterButton(QStringLiteral("取消"));
    drawer->addFooterButton(QStringLiteral("保存"), true);
    drawer->openDrawer();
    // Gives the panel time to reach its final place; an earlier grab could show it part of the
    // way.
    QTest::qWait(400);
    save(&window, QStringLiteral("drawer"));
    drawer->closeDrawer();

    // The JSON editor with an error, the find-and-replace box and completion.
    QWidget editorWindow;
    editorWindow.resize(700, 420);
    auto* editorLayout = new QVBoxLayout(&editorWindow);
    auto* editor = new JsonEditor(&editorWindow);
    editor->setFontPixelSize(14);
    editorLayout->addWidget(editor);
    // The key in the last entry has no quotes, which is not valid JSON and gives the editor an
    // error to mark.
    editor->setText(
        QStringLiteral("{\n  \"query\": {\n    \"term\": {\n      \"status\": \"active\"\n    }\n  },\n"
                       "  \"size\": 10,\n  track_total_hits: true\n}"));
    // Ignores the text it is given and offers the same three entries, so the picture does not
    // depend on where the cursor stands.
    editor->setCompletionSource([](const QString&) {
        return QList<Completion>{{QStringLiteral("aggregations"), QStringLiteral("keyword")},
                                 {QStringLiteral("aggs"), QStringLiteral("keyword")},
                                 {QStringLiteral("avg"), QStringLiteral("aggregation")}};
    });
    editorWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editorWindow));
    // Checks the text right away, so the error mark is there for the grab.
    editor->validateNow();
    editor->showReplace();
    // The word occurs once in the text, in the entry just before the faulty one, so findNext() has
    // exactly one match to show.
    editor->findBar()->findEdit()->setText(QStringLiteral("size"));
    editor->findBar()->findNext();
    save(&editorWindow, QStringLiteral("json-editor"));
    // Closed before the completion is opened, so that the two do not get in each other's way.
    editor->findBar()->close();
    editor->setCursorPosition(6, 2);
    editor->showCompletions();
    // The popup is grabbed by itself, so this picture holds the list without the editor around it.
    save(editor->completionPopup(), QStringLiteral("completion"));
    editor->hideCompletions();

    // The one-line editor in the dark scheme, with its placeholder.
    CodeEditor path;
    path.setSingleLine(true);
    // Set explicitly, so the line is dark in the light run as well.
    path.setScheme(EditorScheme::Dark);
    path.setFontPixelSize(14);
    path.setPlaceholderText(QStringLiteral("输入url path，以/开头"));
    path.resize(610, 34);
    path.show();
    save(&path, QStringLiteral("path-editor"));

    // Collapsible sections, one open with a code block that fits its text; busy buttons.
    QWidget sections;
    sections.resize(520, 420);
    sections.setAutoFillBackground(true);
    auto* sectionsLayout = new QVBoxLayout(&sections);
    auto* buttons = new QHBoxLayout;
    // The three buttons differ on purpose: busy with an icon, busy without one, and idle with an
    // icon.
    auto* send = new BusyButton(QStringLiteral("Send"), QStringLiteral("refresh"), &sections);
    send->setPrimary(true);
    send->setBusy(true);
    buttons->addWidget(send);
    auto* test = new BusyButton(QStringLiteral("连接测试"), {}, &sections);
    test->setBusy(true);
    buttons->addWidget(test);
    buttons->addWidget(new BusyButton(QStringLiteral("导出为csv"), QStringLiteral("file-export"), &sections));
    buttons->addStretch();
    sectionsLayout->addLayout(buttons);
    // Each panel gets a code block with the same text, so the sections differ only in their titles
    // and in being open or closed.
    for (const QString& title :
         {QStringLiteral("1. Term查询"), QStringLiteral("2. Terms查询"), QStringLiteral("3. Match查询")}) {
        auto* panel = new CollapsePanel(title, &sections);
        auto* example = new CodeBlock(panel);
        example->setCode(
            QStringLiteral("{\n  \"query\": {\n    \"term\": {\n      \"status\": \"active\"\n    }\n  },\n  "
                           "\"size\": 10\n}"));
        example->setFitToContent(true, 300);
        panel->setContent(example);
        sectionsLayout->addWidget(panel);
    }
    sectionsLayout->addStretch();
    // Opens the panel made first and leaves the other two closed, so both states are in one
    // picture.
    sections.findChildren<CollapsePanel*>().first()->setExpanded(true);
    sections.show();
    // A short run of the event loop, so that the layout has settled around the opened panel before
    // the grab.
    QTest::qWait(50);
    save(&sections, QStringLiteral("sections"));

    // The confirmation bubble over its button.
    QWidget host;
    host.resize(300, 200);
    auto* hostLayout = new QVBoxLayout(&host);
    // Pushes the button to the bottom, which leaves room for the bubble above it.
    hostLayout->addStretch();
    auto* remove = new QPushButton(QStringLiteral("删除"), &host);
    hostLayout->addWidget(remove, 0, Qt::AlignCenter);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto* confirm = new PopConfirm(remove, QStringLiteral("确定删除吗？"));
    // Opened by a direct call instead of a click on the button. The host must be on screen by
    // then, because the bubble is placed next to the button.
    confirm->popup();
    save(confirm, QStringLiteral("pop-confirm"));
    confirm->hide();
}

// The application object must exist before any widget, and the result of qExec() becomes the exit
// code, so a failed check makes the program return non-zero.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Theme::instance();
    GalleryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GalleryTest.moc"
