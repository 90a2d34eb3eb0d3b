#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "RecordingServer.h"
#include "ShellTestSupport.h"
#include "ShellTests.h"
#include "backend/bridge/AsyncRunner.h"
#include "frontend/shell/AppShell.h"
#include "frontend/shell/Aside.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Locale.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/shell/MenuTable.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/WindowFrame.h"

namespace varnel::test {

using frontend::AppShell;
using frontend::EventBus;
using frontend::MainWindow;
using frontend::Theme;
using frontend::ThemeName;

namespace {

// A view with some state of its own, counting how often each key's view is created.
struct ProbeViews {
    std::map<QString, int> created;

    frontend::ViewFactories factories() {
        frontend::ViewFactories views;
        for (const auto& entry : frontend::menuTable()) {
            views[entry.key] = [this, key = entry.key](const frontend::ViewContext&, QWidget* parent) {
                ++created[key];
                auto* view = new QWidget(parent);
                view->setObjectName(QStringLiteral("probe:") + key);
                auto* field = new QLineEdit(view);
                field->setObjectName(QStringLiteral("probeField"));
                (new QVBoxLayout(view))->addWidget(field);
                return view;
            };
        }
        return views;
    }
};

struct ShellFixture {
    testing::RecordingServer releases;
    TemporaryHome home;
    QStringList windowLog;
    std::unique_ptr<MainWindow> window;

    explicit ShellFixture(frontend::ViewFactories views = {}) {
        releases.reply(testing::CannedReply(200, R"({"name":"same","tag_name":"v0.26","body":""})"));
        window = std::make_unique<MainWindow>(1200, 700, shellRegistry(releases.baseUrl()));
        window->setWindowOperations(std::make_unique<RecordingWindowOperations>(&windowLog));
        window->loadInterface(std::move(views));
        window->show();
    }
    AppShell* shell() const { return window->shell(); }
    QToolButton* menuButton(int index) const { return shell()->aside()->button(index); }
};

}  // namespace

void EventBusTest::handlersRunInRegistrationOrderOnTheRoundsList() {
    EventBus bus;
    QStringList calls;
    bus.subscribe(QStringLiteral("e"), nullptr, [&](const std::any&) {
        calls << QStringLiteral("first");
        // Added during publishing: not part of this round.
        bus.subscribe(QStringLiteral("e"), nullptr,
                      [&](const std::any&) { calls << QStringLiteral("late"); });
    });
    bus.subscribe(QStringLiteral("e"), nullptr, [&](const std::any&) { calls << QStringLiteral("second"); });

    bus.publish(QStringLiteral("e"));
    QCOMPARE(calls, QStringList({QStringLiteral("first"), QStringLiteral("second")}));

    calls.clear();
    bus.publish(QStringLiteral("e"));
    QCOMPARE(calls, QStringList({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("late")}));
    bus.publish(QStringLiteral("nobody listens"));  // nothing happens
}

void EventBusTest::typedEventsCarryTheirPayloadsAndIgnoreOthers() {
    EventBus bus;
    QStringList seen;
    bus.onSelectNode(nullptr, [&](const Connect& c) { seen << QString::fromStdString(c.name); });
    bus.onMenuSelect(nullptr, [&](const QString& key) { seen << key; });
    bus.onUpdateTheme(nullptr, [&](const QString& theme) { seen << theme; });
    bus.onChangeTitleType(nullptr, [&](const QString& kind) { seen << kind; });

    Connect prod;
    prod.name = "prod";
    bus.publishSelectNode(prod);
    bus.publishMenuSelect(QStringLiteral("REST"));
    bus.publishUpdateTheme(QStringLiteral("dark"));
    bus.publishChangeTitleType(QStringLiteral("warning"));
    bus.publish(frontend::events::kSelectNode, QStringLiteral("not a connection"));
    bus.publish(frontend::events::kMenuSelect, 42);
    QCOMPARE(seen, QStringList({QStringLiteral("prod"), QStringLiteral("REST"), QStringLiteral("dark"),
                                QStringLiteral("warning")}));
}

void EventBusTest::handlersGoWithTheirContext() {
    EventBus bus;
    int calls = 0;
    auto* context = new QObject();
    bus.subscribe(QStringLiteral("e"), context, [&](const std::any&) { ++calls; });
    // A handler that destroys a later handler's context during the round.
    auto* doomed = new QObject();
    bus.subscribe(QStringLiteral("e"), nullptr,
                  [&](const std::any&) { delete std::exchange(doomed, nullptr); });
    bus.subscribe(QStringLiteral("e"), doomed, [&](const std::any&) { calls += 100; });

    bus.publish(QStringLiteral("e"));
    QCOMPARE(calls, 1);
    delete context;
    bus.publish(QStringLiteral("e"));
    QCOMPARE(calls, 1);
    QCOMPARE(bus.handlerCount(QStringLiteral("e")), 1);
}

void ThemeTest::storedNamesOtherThanLightGiveDark_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("light");
    QTest::newRow("light") << QStringLiteral("light") << true;
    QTest::newRow("dark") << QStringLiteral("dark") << false;
    QTest::newRow("capital L") << QStringLiteral("Light") << false;
    QTest::newRow("blue") << QStringLiteral("blue") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("padded") << QStringLiteral(" light") << false;
}

void ThemeTest::storedNamesOtherThanLightGiveDark() {
    QFETCH(QString, stored);
    QFETCH(bool, light);
    QCOMPARE(Theme::fromSetting(stored) == ThemeName::Light, light);
}

void ThemeTest::shellStartsLightThenTakesTheStoredTheme_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("themeClass");
    QTest::newRow("no settings file") << QString() << QStringLiteral("darkTheme");
    QTest::newRow("light") << QStringLiteral("theme: light\n") << QStringLiteral("lightTheme");
    QTest::newRow("Light") << QStringLiteral("theme: Light\n") << QStringLiteral("darkTheme");
    QTest::newRow("blue") << QStringLiteral("theme: blue\n") << QStringLiteral("darkTheme");
    QTest::newRow("not YAML") << QStringLiteral("theme: [light\n") << QStringLiteral("darkTheme");
}

void ThemeTest::shellStartsLightThenTakesTheStoredTheme() {
    QFETCH(QString, settings);
    QFETCH(QString, themeClass);
    testing::RecordingServer releases;
    TemporaryHome home;
    if (!settings.isEmpty()) {
        home.writeSettings(settings);
    }
    Theme::instance().setName(ThemeName::Dark);
    MainWindow window(1000, 600, shellRegistry(releases.baseUrl()));
    QStringList log;
    window.setWindowOperations(std::make_unique<RecordingWindowOperations>(&log));
    window.loadInterface({});
    QSignalSpy applied(window.shell(), &AppShell::storedThemeApplied);
    QCOMPARE(window.shell()->property("themeClass").toString(), QStringLiteral("lightTheme"));
    QVERIFY(applied.wait(5000));
    QCOMPARE(window.shell()->property("themeClass").toString(), themeClass);
}

void ThemeTest::updateThemeSwitchesTheWholeWindow() {
    ShellFixture f;
    QSignalSpy applied(f.shell(), &AppShell::storedThemeApplied);
    QVERIFY(applied.wait(5000));
    auto* titleBar = f.shell()->findChild<QWidget*>(QStringLiteral("titleBar"));
    auto* side = f.shell()->findChild<QWidget*>(QStringLiteral("sideColumn"));
    const auto pixel = [](QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at).name(); };

    f.window->bus().publishUpdateTheme(QStringLiteral("light"));
    QCOMPARE(f.shell()->property("themeClass").toString(), QStringLiteral("lightTheme"));
    // The light class's own colour for the title bar and the side column.
    QCOMPARE(pixel(titleBar, QPoint(titleBar->width() / 2, 10)), QStringLiteral("#f7f7fa"));
    QCOMPARE(pixel(side, QPoint(10, side->height() - 10)), QStringLiteral("#f7f7fa"));

    f.window->bus().publishUpdateTheme(QStringLiteral("blue"));
    QCOMPARE(f.shell()->property("themeClass").toString(), QStringLiteral("darkTheme"));
    QVERIFY(pixel(titleBar, QPoint(titleBar->width() / 2, 10)) != QStringLiteral("#f7f7fa"));
    QCOMPARE(QApplication::palette().color(QPalette::Window), Theme::palette(ThemeName::Dark).window);
}

void ShellTest::layoutHasItsFixedSizes() {
    ShellFixture f;
    QCOMPARE(f.shell()->findChild<QWidget*>(QStringLiteral("titleBar"))->height(), 42);
    QCOMPARE(f.shell()->findChild<QWidget*>(QStringLiteral("sideColumn"))->width(), 60);
    QCOMPARE(f.shell()->currentView()->x(), 16);
    QCOMPARE(f.shell()->currentView()->width(),
             f.shell()->findChild<QWidget*>(QStringLiteral("viewHost"))->width() - 32);
    QVERIFY(f.window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(f.window->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Varnel"));
    QVERIFY(!f.window->windowIcon().isNull());
}

void ShellTest::menuHasOneEntryPerRowWithItsLabel() {
    ShellFixture f;
    const auto& table = frontend::menuTable();
    QCOMPARE(table.size(), 11);
    QCOMPARE(table.last().key, QStringLiteral("about"));
    QCOMPARE(table.last().label, QStringLiteral("关于"));
    for (int i = 0; i < table.size(); ++i) {
        QToolButton* button = f.menuButton(i);
        QVERIFY(button != nullptr);
        QCOMPARE(button->toolTip(), table[i].label);
        QVERIFY2(!button->icon().isNull(), qPrintable(table[i].icon));
        QCOMPARE(button->isChecked(), i == 0);
    }
    QCOMPARE(f.shell()->currentKey(), QStringLiteral("集群"));
}

void ShellTest::switchingKeepsEachViewAndItsState() {
    ProbeViews probes;
    ShellFixture f(probes.factories());
    QCOMPARE(probes.created, (std::map<QString, int>{{QStringLiteral("集群"), 1}}));

    QTest::mouseClick(f.menuButton(2), Qt::LeftButton);
    QCOMPARE(f.shell()->currentKey(), QStringLiteral("索引"));
    QWidget* index = f.shell()->currentView();
    QTest::keyClicks(index->findChild<QLineEdit*>(QStringLiteral("probeField")), QStringLiteral("logs-*"));

    QTest::mouseClick(f.menuButton(5), Qt::LeftButton);
    QCOMPARE(f.shell()->currentKey(), QStringLiteral("健康"));
    QVERIFY(!index->isVisible());

    QTest::mouseClick(f.menuButton(2), Qt::LeftButton);
    QCOMPARE(f.shell()->currentView(), index);
    QVERIFY(index->isVisible());
    QCOMPARE(index->findChild<QLineEdit*>(QStringLiteral("probeField"))->text(), QStringLiteral("logs-*"));
    QCOMPARE(probes.created[QStringLiteral("索引")], 1);
    QCOMPARE(probes.created[QStringLiteral("健康")], 1);
    QVERIFY(f.menuButton(2)->isChecked());
    QVERIFY(!f.menuButton(5)->isChecked());
}

void ShellTest::aboutEntryPublishesItsKeyAndUnknownKeysChangeNothing() {
    ShellFixture f;
    QStringList published;
    f.window->bus().onMenuSelect(nullptr, [&](const QString& key) { published << key; });

    QTest::mouseClick(f.menuButton(10), Qt::LeftButton);
    QCOMPARE(published, QStringList({QStringLiteral("about")}));
    QCOMPARE(f.shell()->currentKey(), QStringLiteral("about"));
    QVERIFY(f.menuButton(10)->isChecked());
    // Without a built view the entry shows its heading.
    auto* heading = f.shell()->currentView()->findChild<QLabel*>(QStringLiteral("viewHeading"));
    QVERIFY(heading != nullptr);
    QCOMPARE(heading->text(), QStringLiteral("关于"));

    QWidget* about = f.shell()->currentView();
    for (const QString& key : {QStringLiteral("关于"), QStringLiteral("nothing"), QString()}) {
        f.window->bus().publishMenuSelect(key);
        QCOMPARE(f.shell()->currentKey(), QStringLiteral("about"));
        QCOMPARE(f.shell()->currentView(), about);
        QVERIFY(f.menuButton(10)->isChecked());
    }
    // Another view (the connections view, for one) switches by publishing the key.
    f.window->bus().publishMenuSelect(QStringLiteral("节点"));
    QCOMPARE(f.shell()->currentKey(), QStringLiteral("节点"));
    QVERIFY(f.menuButton(1)->isChecked());
}

void ShellTest::asideAndTitleBarMoveTheWindowButtonsDoNot() {
    ShellFixture f;
    const auto dragBy = [&](QWidget* region, QPoint from, QPoint delta) {
        const QPoint global = region->mapToGlobal(from);
        QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(region, &press);
        QMouseEvent move(QEvent::MouseMove, from + delta, global + delta, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(region, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, from + delta, global + delta, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(region, &release);
    };
    auto* title = f.window->findChild<QWidget*>(QStringLiteral("appTitle"));
    auto* aside = f.shell()->aside();
    auto* buttons = f.window->findChild<QWidget*>(QStringLiteral("headerButtons"));

    QPoint start = f.window->pos();
    dragBy(title, QPoint(5, 5), QPoint(30, 20));
    QCOMPARE(f.window->pos(), start + QPoint(30, 20));

    start = f.window->pos();
    dragBy(aside, QPoint(20, aside->height() - 20), QPoint(-10, 15));
    QCOMPARE(f.window->pos(), start + QPoint(-10, 15));

    start = f.window->pos();
    dragBy(buttons, QPoint(1, 1), QPoint(40, 40));
    dragBy(f.menuButton(3), QPoint(5, 5), QPoint(40, 40));
    QCOMPARE(f.window->pos(), start);
}

void ShellTest::bordersResizeTheWindow() {
    ShellFixture f;
    const QRect before = f.window->geometry();
    frontend::ResizeGrip* right = nullptr;
    for (auto* grip : f.window->findChildren<frontend::ResizeGrip*>()) {
        if (grip->edges() == (Qt::RightEdge | Qt::BottomEdge)) {
            right = grip;
        }
    }
    QVERIFY(right != nullptr && right->isVisible());
    const QPoint from(2, 2);
    const QPoint global = right->mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(right, &press);
    QMouseEvent move(QEvent::MouseMove, from + QPoint(50, 30), global + QPoint(50, 30), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(right, &move);
    QCOMPARE(f.window->size(), before.size() + QSize(50, 30));
    QCOMPARE(f.window->pos(), before.topLeft());
}

void ShellTest::builtInWordsAreChinese() {
    const bool translated = frontend::installChineseLocale();
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
    if (!translated) {
        QSKIP("Qt's Chinese translations are not installed (qt6-translations-l10n)");
    }
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("复制(&C)"));
}

}  // namespace varnel::test
