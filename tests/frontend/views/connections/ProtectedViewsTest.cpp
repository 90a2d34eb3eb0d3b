// A protected connection in the views that could change the cluster: the index view, the tasks
// view and the console, against the stand-in over real HTTP through the real bridge.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "ClusterViewFixture.h"
#include "backend/service/ESService.h"
#include "frontend/helpers/ProtectedConnection.h"
#include "frontend/shell/EventBus.h"
#include "frontend/views/indexes/IndexView.h"
#include "frontend/views/indexes/RowActionButton.h"
#include "frontend/views/rest/RestView.h"
#include "frontend/views/tasks/Task.h"
#include "frontend/widgets/code/CodeEditor.h"
#include "frontend/widgets/code/JsonEditor.h"
#include "frontend/widgets/feedback/ConfirmDialog.h"
#include "frontend/widgets/table/DataTable.h"

using namespace varnel;
using namespace varnel::frontend;
using varnel::test::ClusterViewFixture;
using varnel::test::toastTexts;

namespace {

template <class T = QWidget>
T* in(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// What a card's selection does: the whole record current on the service, then announced.
void select(ClusterViewFixture& f, const Connect& connect) {
    QVERIFY(f.esService->UseConnect(connect).err.empty());
    f.bus.publishSelectNode(connect);
}

Connect guarded(ClusterViewFixture& f) {
    Connect connect = f.demoConnect("生产");
    connect.id = 7;
    connect.readOnly = true;
    connect.color = "#e53935";
    return connect;
}

QMenu* visibleMenu(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu != nullptr && menu->isVisible() && menu->objectName() == name) {
            return menu;
        }
    }
    return nullptr;
}

ConfirmDialog* openDialog(QWidget* widget) {
    const auto dialogs = widget->window()->findChildren<ConfirmDialog*>();
    for (ConfirmDialog* dialog : dialogs) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Sends one request from the console and waits for its reply.
void send(RestView* console, const QString& method, const QString& path) {
    auto* methods = in<QComboBox>(console, "methodSelect");
    methods->setCurrentIndex(methods->findText(method));
    in<CodeEditor>(console, "pathEditor")->setText(path);
    QTest::mouseClick(in(console, "sendButton"), Qt::LeftButton);
    QTRY_VERIFY(!console->isSending());
}

bool anyToastStartsWith(QWidget* widget, const QString& start) {
    const QStringList texts = toastTexts(widget);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const QString& text) { return text.startsWith(start); });
}

}  // namespace

class ProtectedViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indexWriteActionsAreDisabledWithTheReason();
    void terminateIsDisabledWithTheReason();
    void consoleRefusesUntilWritesAreAllowedForTheNamedCluster();
};

void ProtectedViewsTest::indexWriteActionsAreDisabledWithTheReason() {
    ClusterViewFixture f;
    select(f, guarded(f));
    auto* view = new IndexView(f.context());
    f.place(view);
    view->load();
    QTRY_VERIFY(!view->findChildren<RowActionButton*>().isEmpty());

    auto* addIndex = in<QPushButton>(view, "addIndexButton");
    QVERIFY(!addIndex->isEnabled());
    QCOMPARE(addIndex->toolTip(), protectedActionTip());
    auto* bulkDelete = view->findChild<QAction*>(QStringLiteral("bulkDelete"));
    QVERIFY(!bulkDelete->isEnabled());
    QCOMPARE(bulkDelete->toolTip(), protectedActionTip());
    QVERIFY(in(view, "backupButton")->isEnabled());  // an export only reads

    RowActionButton* row = view->findChildren<RowActionButton*>().front();
    QTest::mouseClick(row, Qt::LeftButton);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = visibleMenu(QStringLiteral("rowActionMenu"))) != nullptr);
    for (const RowAction& action : rowActions(QStringLiteral("open"))) {
        QAction* entry = menu->findChild<QAction*>(action.key);
        QVERIFY2(entry != nullptr, qPrintable(action.key));
        QCOMPARE(entry->isEnabled(), !action.changesCluster);
        QCOMPARE(entry->toolTip() == protectedActionTip(), action.changesCluster);
    }
    // A click on a disabled entry reaches nothing.
    const int before = static_cast<int>(f.cluster.requestCount());
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(menu->findChild<QAction*>(QStringLiteral("flush"))).center());
    QTest::qWait(100);
    QCOMPARE(static_cast<int>(f.cluster.requestCount()), before);
    menu->close();

    // Another connection, unprotected, gives the actions back.
    select(f, f.demoConnect("测试"));
    QVERIFY(addIndex->isEnabled());
    QVERIFY(addIndex->toolTip().isEmpty());
    QVERIFY(bulkDelete->isEnabled());
}

void ProtectedViewsTest::terminateIsDisabledWithTheReason() {
    ClusterViewFixture f;
    fakecluster::TaskSpec task;
    task.cancellable = true;
    f.cluster.addTask(task);
    select(f, guarded(f));
    auto* view = new Task(f.context());
    f.place(view);
    const auto terminateButtons = [view] {
        return view->findChildren<QPushButton*>(QStringLiteral("terminateButton"));
    };
    QTRY_VERIFY(!terminateButtons().isEmpty());
    for (QPushButton* button : terminateButtons()) {
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), protectedActionTip());
    }

    QSignalSpy loaded(view, &Task::loaded);
    select(f, f.demoConnect("测试"));
    QVERIFY(loaded.wait(5000));
    QTRY_VERIFY(!terminateButtons().isEmpty());
    const QList<QPushButton*> buttons = terminateButtons();
    QVERIFY(
        std::any_of(buttons.begin(), buttons.end(), [](QPushButton* button) { return button->isEnabled(); }));
}

void ProtectedViewsTest::consoleRefusesUntilWritesAreAllowedForTheNamedCluster() {
    ClusterViewFixture f;
    auto* console = new RestView(f.context());
    f.place(console);
    auto* allow = in<QPushButton>(console, "allowWritesButton");
    select(f, f.demoConnect("测试"));
    QVERIFY(!allow->isVisible());  // nothing to allow on an unprotected connection

    select(f, guarded(f));
    QVERIFY(allow->isVisible());
    send(console, QStringLiteral("PUT"), QStringLiteral("/guarded"));
    QVERIFY(in<JsonEditor>(console, "responseViewer")->text().contains(QStringLiteral("只读连接")));
    QVERIFY(anyToastStartsWith(console, QStringLiteral("只读连接")));
    QCOMPARE(f.requestsTo("/guarded"), 0);
    // Reads still go out.
    send(console, QStringLiteral("POST"), QStringLiteral("/_search"));
    QVERIFY(!in<JsonEditor>(console, "responseViewer")->text().contains(QStringLiteral("只读连接")));

    // The confirmation names the cluster; declining it allows nothing.
    QTest::mouseClick(allow, Qt::LeftButton);
    ConfirmDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openDialog(console)) != nullptr);
    QVERIFY(dialog->findChild<QLabel*>() != nullptr);
    const auto labels = dialog->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [](QLabel* label) { return label->text().contains(QStringLiteral("【生产】")); }));
    QTest::mouseClick(dialog->negativeButton(), Qt::LeftButton);
    QTRY_VERIFY(openDialog(console) == nullptr);
    send(console, QStringLiteral("PUT"), QStringLiteral("/guarded"));
    QCOMPARE(f.requestsTo("/guarded"), 0);
    QVERIFY(!console->writesAllowed());

    QTest::mouseClick(allow, Qt::LeftButton);
    QTRY_VERIFY((dialog = openDialog(console)) != nullptr);
    QTest::mouseClick(dialog->positiveButton(), Qt::LeftButton);
    QTRY_VERIFY(console->writesAllowed());
    QVERIFY(!allow->isEnabled());
    send(console, QStringLiteral("PUT"), QStringLiteral("/guarded"));
    QCOMPARE(f.requestsTo("/guarded"), 1);

    // Selecting again ends the allowance, on the service as in the console.
    select(f, guarded(f));
    QVERIFY(!console->writesAllowed());
    QVERIFY(allow->isEnabled());
    send(console, QStringLiteral("DELETE"), QStringLiteral("/guarded"));
    QCOMPARE(f.requestsTo("/guarded"), 1);
}

int main(int argc, char** argv) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    ProtectedViewsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "ProtectedViewsTest.moc"
