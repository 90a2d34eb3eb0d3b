/*
 * Drives the shared widgets with simulated mouse and key events and checks what a user would
 * notice: geometry, visibility, focus, text and emitted signals. Except for usageLevels(), which
 * reads a table of values, each test builds its own Window and places the widget under test on its
 * view. Results that are due at once use the plain macros, while those that need the event loop
 * use the QTRY ones, which poll until a timeout. The downloads folder and the current tooltip are
 * shared by the whole program, so the tests that set them also clear them.
 */
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "frontend/helpers/Download.h"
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
#include "frontend/widgets/feedback/Toast.h"

using nlohmann::json;
using namespace varnel::frontend;

// Makes the JSON type known to Qt's meta-type system, through which usageLevels_data() declares
// its value column and QFETCH reads it back.
Q_DECLARE_METATYPE(json)

namespace {

// A window with a view-like child, as the drawers and overlays meet them in the program.
struct Window {
    QWidget window;
    // Owned by the window as its child, so it must not be deleted here and is valid only as long
    // as the window.
    QWidget* view;

    // Activation matters because key and focus checks such as hasFocus() only hold in the active
    // window. A failed wait merely logs a warning, so the cause of a later focus failure may be
    // found there. The 1000 pixel width is the base of the drawer positions expected below.
    Window() {
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        view = new QWidget(&window);
        layout->addWidget(view);
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window)) {
            qWarning("window did not become active");
        }
    }
};

}  // namespace

// Qt Test runs the private slots in the order declared here. It takes usageLevels_data() not as a
// test but as the source of rows for usageLevels(), matched by the suffix. The class is defined in
// a .cpp file, so the generated .moc must be included at the end.
class ElementsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawerCoversTheWindowAndClosesOnEscape();
    void drawerClosesOnTheBackdropOnly();
    void drawerClosesOnEscapeFromAnEditorInside();
    void tooltipCanHoldAScrollingWidgetBesideItsAnchor();
    void overlayBlocksClicksWhileActive();
    void popConfirmActsOnlyOnThePositiveButton();
    void headingRowKeepsTitleNarrowAndButtonsInLine();
    void usageLevels_data();
    void usageLevels();
    void downloadToastsNameTheFileOrTheReason();
    void busyButtonIgnoresClicksWhileBusy();
    void collapsePanelsOpenAndCloseOnTheirTitles();
};

void ElementsTest::drawerCoversTheWindowAndClosesOnEscape() {
    Window w;
    // Declared after the window so that it is destroyed first and leaves its parent; the other way
    // round the window would try to delete an object on the stack.
    Drawer drawer(w.view);
    drawer.setTitle(QStringLiteral("编辑连接"));
    auto* field = new QLineEdit(drawer.body());
    drawer.bodyLayout()->addWidget(field);
    QPushButton* save = drawer.addFooterButton(QStringLiteral("保存"), true);
    QSignalSpy closed(&drawer, &Drawer::closed);

    drawer.openDrawer();
    QVERIFY(drawer.isOpen());
    // The drawer was built on the view, but it has to cover the whole window, so the parent
    // expected here is the top-level one.
    QCOMPARE(drawer.parentWidget(), &w.window);
    QCOMPARE(drawer.geometry(), w.window.rect());
    // Polled, since the panel need not be in place as soon as openDrawer() returns. At a window
    // width of 1000 a panel of 382 leaves its left edge at 618.
    QTRY_COMPARE(drawer.panel()->geometry().left(), 1000 - 382);
    QCOMPARE(drawer.panel()->width(), 382);
    QVERIFY(save->isVisible());

    w.window.resize(1200, 700);  // it follows the window
    // The same share of the window as before: 382 / 1000 is 0.382, and 1200 * 0.382 = 458.4 gives
    // 458.
    QTRY_COMPARE(drawer.panel()->width(), 458);

    field->setFocus();
    // The key goes to the field, not the drawer, so this also checks that Escape gets from a
    // focused child up to the drawer.
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!drawer.isOpen());
    QCOMPARE(closed.count(), 1);
    // isOpen() turns false at once, but the widget may stay visible a little longer, so only this
    // check waits.
    QTRY_VERIFY(!drawer.isVisible());
}

void ElementsTest::drawerClosesOnTheBackdropOnly() {
    Window w;
    Drawer drawer(w.view);
    QSignalSpy closed(&drawer, &Drawer::closed);
    drawer.openDrawer();
    QTRY_COMPARE(drawer.panel()->geometry().left(), 618);

    // The point is relative to the panel, so it lies at x = 618 + 100 = 718 in the window, inside
    // the panel.
    QTest::mouseClick(drawer.panel(), Qt::LeftButton, {}, QPoint(100, 300));
    QVERIFY(drawer.isOpen());
    // The drawer fills the window, so its x = 300 is also the window's and lies left of the
    // panel's edge at 618, on the backdrop.
    QTest::mouseClick(&drawer, Qt::LeftButton, {}, QPoint(300, 300));
    QVERIFY(!drawer.isOpen());
    QCOMPARE(closed.count(), 1);

    // Opening again right away works, and the close button closes too.
    drawer.openDrawer();
    QVERIFY(drawer.isOpen());
    // Found by object name, so renaming the button inside the drawer breaks this lookup.
    QTest::mouseClick(drawer.findChild<QWidget*>(QStringLiteral("drawerClose")), Qt::LeftButton);
    QVERIFY(!drawer.isOpen());
    QCOMPARE(closed.count(), 2);
}

void ElementsTest::drawerClosesOnEscapeFromAnEditorInside() {
    Window w;
    Drawer drawer(w.view);
    auto* code = new CodeBlock(QStringLiteral("{\n \"a\": 1\n}"), drawer.body());
    drawer.setBodyWidget(code);
    drawer.openDrawer();
    code->setFocus();
    QTRY_VERIFY(code->hasFocus());
    // A code editor handles many keys itself; Escape must still reach the drawer when the editor
    // has the focus.
    QTest::keyClick(code, Qt::Key_Escape);
    QVERIFY(!drawer.isOpen());
}

void ElementsTest::tooltipCanHoldAScrollingWidgetBesideItsAnchor() {
    Window w;
    // In the view's coordinates. The left edge at 300 leaves room for a tip of at most 250 pixels
    // on that side.
    const QRect row(300, 50, 200, 30);
    auto* code = new CodeBlock(QStringLiteral("{\n \"query\": {}\n}"));
    code->setFitToContent(true, 618);
    // The code block is made without a parent and handed over here; the parent check below shows
    // that the tip has taken it in.
    ToolTip::showWidget(code, w.view, row, w.view->mapToGlobal(row.center()), TipPlacement::Left, 250);
    ToolTip* tip = ToolTip::current();
    QVERIFY(tip != nullptr);
    QCOMPARE(code->parentWidget(), tip);
    QVERIFY(tip->width() <= 250);
    QVERIFY(tip->geometry().right() < w.view->mapToGlobal(row.topLeft()).x());
    QVERIFY(!tip->testAttribute(Qt::WA_TransparentForMouseEvents));  // it can be scrolled
    // From here on the test asks current() afresh instead of using tip, because showing another
    // tip may replace the earlier object.
    ToolTip::showText(QStringLiteral("a"), w.view, row, w.view->mapToGlobal(row.center()));
    QCOMPARE(ToolTip::current()->text(), QStringLiteral("a"));
    // A text tip lets the mouse through to what lies under it, unlike the scrollable one above.
    QVERIFY(ToolTip::current()->testAttribute(Qt::WA_TransparentForMouseEvents));
    ToolTip::hideTip();
    QCOMPARE(ToolTip::current(), nullptr);
}

void ElementsTest::overlayBlocksClicksWhileActive() {
    Window w;
    auto* layout = new QVBoxLayout(w.view);
    auto* button = new QPushButton(QStringLiteral("删除"), w.view);
    layout->addWidget(button);
    QTRY_VERIFY(button->isVisible());
    LoadingOverlay overlay(w.view);
    QSignalSpy clicks(button, &QPushButton::clicked);
    // Kept in the view's coordinates, so the same point serves both when the button is on top and
    // when the overlay is.
    const QPoint inView = button->mapTo(w.view, button->rect().center());

    // Clicks go to whatever widget lies at the point, as a real pointer's would.
    auto clickAt = [&] {
        // childAt() returns the topmost visible child at the point. Sending the click straight to
        // the button would bypass the overlay and prove nothing.
        QWidget* hit = w.view->childAt(inView);
        QVERIFY(hit != nullptr);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(w.view, inView));
    };
    clickAt();
    QCOMPARE(clicks.count(), 1);

    overlay.setActive(true);
    QCOMPARE(overlay.caption(), QStringLiteral("Connecting..."));
    QCOMPARE(overlay.geometry(), w.view->rect());
    QCOMPARE(w.view->childAt(inView), &overlay);
    clickAt();
    QCOMPARE(clicks.count(), 1);

    button->setFocus();
    // Switched off and on again so that the overlay becomes active while the button holds the
    // focus, which it then has to take away.
    overlay.setActive(false);
    overlay.setActive(true);
    QVERIFY(!button->hasFocus());  // keys cannot reach it either
    // Sent to whatever has the focus now. Space presses a focused button, so the click count would
    // rise if the overlay had left the focus where it was.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(clicks.count(), 1);

    overlay.setActive(false);
    // The overlay remembers who had the focus and gives it back when it ends.
    QVERIFY(button->hasFocus());
    clickAt();
    QCOMPARE(clicks.count(), 2);
}

void ElementsTest::popConfirmActsOnlyOnThePositiveButton() {
    Window w;
    auto* layout = new QVBoxLayout(w.view);
    auto* remove = new QPushButton(QStringLiteral("删除"), w.view);
    // The stretch pushes the button to the bottom of the view, which leaves the bubble room above
    // it.
    layout->addStretch();
    layout->addWidget(remove);
    QTRY_VERIFY(remove->isVisible());
    // The test connects nothing to the button's click; the bubble itself listens to the button it
    // is given and opens on it.
    auto* confirm = new PopConfirm(remove, QStringLiteral("确定删除吗？"));
    QSignalSpy confirmed(confirm, &PopConfirm::confirmed);

    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_VERIFY(confirm->isVisible());
    QCOMPARE(confirm->findChild<QLabel*>(QStringLiteral("popConfirmText"))->text(),
             QStringLiteral("确定删除吗？"));
    QCOMPARE(confirm->positiveButton()->text(), QStringLiteral("确定"));
    QCOMPARE(confirm->negativeButton()->text(), QStringLiteral("取消"));
    // It sits above its button, where there is room.
    QVERIFY(confirm->geometry().bottom() <= remove->mapToGlobal(QPoint(0, 0)).y());
    // Together with the next check this says that the bubble spans the middle of the button
    // horizontally, without fixing its exact position.
    QVERIFY(confirm->geometry().left() <= remove->mapToGlobal(remove->rect().center()).x());
    QVERIFY(confirm->geometry().right() >= remove->mapToGlobal(remove->rect().center()).x());

    QTest::mouseClick(confirm->negativeButton(), Qt::LeftButton);
    QVERIFY(!confirm->isVisible());
    QCOMPARE(confirmed.count(), 0);

    QTest::mouseClick(remove, Qt::LeftButton);
    // Opens a second time, to show that a cancelled bubble can be used again.
    QTRY_VERIFY(confirm->isVisible());
    QTest::mouseClick(confirm->positiveButton(), Qt::LeftButton);
    QVERIFY(!confirm->isVisible());
    QCOMPARE(confirmed.count(), 1);
}

void ElementsTest::headingRowKeepsTitleNarrowAndButtonsInLine() {
    Window w;
    auto* layout = new QVBoxLayout(w.view);
    auto* heading =
        new HeadingRow(QStringLiteral("一个非常非常非常非常长的视图标题，比两百像素宽得多"), w.view);
    QPushButton* refresh = heading->addRefreshButton();
    auto* count = new QLabel(QStringLiteral("共计 3 个"), heading);
    heading->addWidget(count);
    layout->addWidget(heading);
    layout->addStretch();
    QTRY_VERIFY(heading->isVisible());
    // Lets pending layout work finish, because the geometry read below is only final after it.
    QApplication::processEvents();
    QVERIFY(heading->titleLabel()->width() <= 200);
    QCOMPARE(refresh->text(), QStringLiteral("refresh"));
    QCOMPARE(refresh->objectName(), QStringLiteral("refreshButton"));
    QVERIFY(!refresh->icon().isNull());
    QVERIFY(refresh->x() >= heading->titleLabel()->geometry().right());
    // QRect::right() is left + width - 1, so a button at x = 200 with width 80 has right() 279,
    // and 280 is the first free pixel.
    QVERIFY(count->x() > refresh->geometry().right());
    // One pixel of slack, because centres are whole numbers and rows of odd and even height cannot
    // be centred on each other exactly.
    QVERIFY(std::abs(refresh->geometry().center().y() - heading->titleLabel()->geometry().center().y()) <= 1);
    QVERIFY(std::abs(count->geometry().center().y() - heading->titleLabel()->geometry().center().y()) <= 1);
}

void ElementsTest::usageLevels_data() {
    QTest::addColumn<json>("value");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("text");
    // The kinds travel as int, so the enum needs no meta-type of its own.
    const int green = static_cast<int>(TagKind::Success);
    const int orange = static_cast<int>(TagKind::Warning);
    const int red = static_cast<int>(TagKind::Error);
    QTest::newRow("59") << json("59") << green << 59.0 << QStringLiteral("59%");
    // The first value of the middle level: below 60 is green, from 60 up to but not including 80
    // is orange, and from 80 it is red.
    QTest::newRow("60") << json("60") << orange << 60.0 << QStringLiteral("60%");
    QTest::newRow("79") << json("79") << orange << 79.0 << QStringLiteral("79%");
    // A JSON number instead of a string. It is not rounded before the level is chosen, or it would
    // become 80 and turn red.
    QTest::newRow("79.99") << json(79.99) << orange << 79.99 << QStringLiteral("79.99%");
    QTest::newRow("80") << json("80") << red << 80.0 << QStringLiteral("80%");
    QTest::newRow("100") << json("100") << red << 100.0 << QStringLiteral("100%");
    QTest::newRow("null reads as 0") << json() << green << 0.0 << QStringLiteral("0%");
    // Text that is no number is shown as it stands in red with percent 0, so the percent alone
    // does not tell the level. A boolean is handled the same way and not read as 0 or 1.
    QTest::newRow("not a number") << json("n/a") << red << 0.0 << QStringLiteral("n/a");
    QTest::newRow("a boolean") << json(true) << red << 0.0 << QStringLiteral("true");
}

void ElementsTest::usageLevels() {
    QFETCH(json, value);
    QFETCH(int, kind);
    QFETCH(double, percent);
    QFETCH(QString, text);
    const Usage usage = usageOf(value);
    QCOMPARE(static_cast<int>(usage.kind), kind);
    QCOMPARE(usage.percent, percent);
    QCOMPARE(usage.text, text);
    UsageBar bar;
    bar.setValue(value);
    // The height is the same for each row of the table, whether or not the value is a number.
    QCOMPARE(bar.sizeHint().height(), 18);
}

void ElementsTest::downloadToastsNameTheFileOrTheReason() {
    Window w;
    QTemporaryDir dir;
    setDownloadsFolder(dir.path());
    const QString csv = QStringLiteral("text/csv;charset=utf-8;");
    QVERIFY(saveTextAsDownload(w.view, QStringLiteral("a"), QStringLiteral("任务列表.csv"), csv).ok());
    const SavedDownload second =
        saveTextAsDownload(w.view, QStringLiteral("b"), QStringLiteral("任务列表.csv"), csv);
    QVERIFY(second.ok());
    // The first file took the plain name, so the second gets a counter before the extension
    // instead of overwriting it.
    QCOMPARE(second.path, QDir(dir.path()).filePath(QStringLiteral("任务列表 (1).csv")));
    // The toasts hang on the top-level window although the view was passed in, so the search
    // starts there. The last one found is taken to be the newest.
    QList<ToastMessage*> toasts = w.window.findChildren<ToastMessage*>();
    QCOMPARE(toasts.size(), 2);
    QCOMPARE(toasts.last()->kind(), ToastKind::Success);
    QVERIFY2(toasts.last()->text().contains(QDir::toNativeSeparators(second.path)),
             qPrintable(toasts.last()->text()));

    // A downloads "folder" that is a file: nothing is written and the toast says why.
    const QString blocker = dir.filePath(QStringLiteral("任务列表.csv"));
    setDownloadsFolder(blocker);
    const SavedDownload failed =
        saveTextAsDownload(w.view, QStringLiteral("c"), QStringLiteral("x.csv"), csv);
    // Cleared before the checks, since a failing check returns at once and would leave the folder
    // set for later tests.
    setDownloadsFolder({});
    QVERIFY(!failed.ok());
    toasts = w.window.findChildren<ToastMessage*>();
    // The two toasts from the successful saves are still there, plus the new one for the failure.
    QCOMPARE(toasts.size(), 3);
    QCOMPARE(toasts.last()->kind(), ToastKind::Error);
    QVERIFY(toasts.last()->text().contains(failed.error));
}

void ElementsTest::busyButtonIgnoresClicksWhileBusy() {
    Window w;
    auto* layout = new QVBoxLayout(w.view);
    auto* send = new BusyButton(QStringLiteral("Send"), QStringLiteral("refresh"), w.view);
    layout->addWidget(send);
    QTRY_VERIFY(send->isVisible());
    QSignalSpy clicks(send, &QPushButton::clicked);
    send->setBusy(true);
    QVERIFY(send->isEnabled());  // busy, not disabled
    QTest::mouseClick(send, Qt::LeftButton);
    send->setFocus();
    // Space is the keyboard's way to press a focused button, so both ways of clicking are covered.
    QTest::keyClick(send, Qt::Key_Space);
    QCOMPARE(clicks.count(), 0);
    send->setBusy(false);
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
}

void ElementsTest::collapsePanelsOpenAndCloseOnTheirTitles() {
    Window w;
    auto* layout = new QVBoxLayout(w.view);
    auto* first = new CollapsePanel(QStringLiteral("节点"), w.view);
    auto* second = new CollapsePanel(QStringLiteral("内存"), w.view);
    first->setContent(new QLabel(QStringLiteral("a"), first));
    second->setContent(new QLabel(QStringLiteral("b"), second));
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addStretch();
    QTRY_VERIFY(second->isVisible());
    // Watches the first panel only, so the click on the second must not add to the count of 2 at
    // the end: one opening and one closing.
    QSignalSpy toggles(first, &CollapsePanel::toggled);
    QVERIFY(!first->isExpanded());
    QVERIFY(!first->content()->isVisible());

    QWidget* header = first->findChild<QWidget*>(QStringLiteral("collapseHeader"));
    QTest::mouseClick(header, Qt::LeftButton);
    QVERIFY(first->isExpanded());
    QVERIFY(first->content()->isVisible());
    QTest::mouseClick(second->findChild<QWidget*>(QStringLiteral("collapseHeader")), Qt::LeftButton);
    QVERIFY(first->isExpanded() && second->isExpanded());  // any number open at once
    QTest::mouseClick(header, Qt::LeftButton);
    QVERIFY(!first->isExpanded());
    QCOMPARE(toggles.count(), 2);
}

int main(int argc, char** argv) {
    // Must exist before any widget is made, and the theme is set up before the first test builds
    // one.
    QApplication app(argc, argv);
    Theme::instance();
    ElementsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ElementsTest.moc"
