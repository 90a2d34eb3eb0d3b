#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "RecordingServer.h"
#include "Screenshots.h"
#include "ShellTestSupport.h"
#include "ShellTests.h"
#include "app/Startup.h"
#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Registry.h"
#include "backend/config/MemoryCredentialStore.h"
#include "frontend/shell/AppShell.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/feedback/Notification.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::test {

using frontend::AppShell;
using frontend::Theme;
using frontend::ThemeName;

namespace {

StartupOptions optionsFor(const testing::RecordingServer& releases) {
    StartupOptions options;
    options.credentials = std::make_shared<MemoryCredentialStore>();
    options.releaseSource = ReleaseSource{releases.baseUrl(), "acme", "tool", std::chrono::seconds(5)};
    return options;
}

}  // namespace

void StartupTest::firstStartCreatesTheSettingsFolderAndOpensTheDefaultSize() {
    testing::RecordingServer releases;
    releases.reply(testing::CannedReply(200, R"({"name":"same","tag_name":"v0.26"})"));
    TemporaryHome home;
    QVERIFY(!QDir(home.settingsFolder()).exists());

    Startup startup(optionsFor(releases));
    QVERIFY(QDir(home.settingsFolder()).exists());
    frontend::MainWindow& window = startup.window();
    QCOMPARE(window.size(), QSize(1600, 870));
    QCOMPARE(Theme::instance().name(), ThemeName::Light);
    QCOMPARE(window.shell()->currentKey(), QStringLiteral("集群"));

    QSignalSpy shown(&window, &frontend::MainWindow::firstShown);
    window.show();
    QCOMPARE(shown.size(), 1);
    QVERIFY(!startup.app().pingStarted());  // no statistics host in this build
    QTRY_COMPARE(Theme::instance().name(), ThemeName::Dark);
    QCOMPARE(window.shell()->property("themeClass").toString(), QStringLiteral("darkTheme"));
    QVERIFY(!startup.app().beforeClose());
    QVERIFY(window.close());

    // The title bar's close button ends the run at once, without a question.
    window.show();
    bool quitByButton = false;
    QTimer::singleShot(0, &window, [&] {
        quitByButton = true;
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    });
    QTimer::singleShot(5000, &window, [&] {
        quitByButton = false;
        QCoreApplication::exit(1);
    });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(quitByButton);
}

void StartupTest::storedSizesFallBackOrAreClamped_data() {
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<QSize>("opened");
    QTest::newRow("width 0") << qint64{0} << qint64{870} << QSize(1024, 870);
    QTest::newRow("height -5") << qint64{1600} << qint64{-5} << QSize(1600, 768);
    QTest::newRow("both below one") << qint64{-1} << qint64{0} << QSize(1024, 768);
    QTest::newRow("stored size kept") << qint64{1300} << qint64{700} << QSize(1300, 700);
    QTest::newRow("largest int") << qint64{2147483647} << qint64{2147483647} << QSize(1920, 1080);
    QTest::newRow("past int") << qint64{99999999999} << qint64{4294967297} << QSize(1920, 1080);
    QTest::newRow("smallest int width") << qint64{-2147483648} << qint64{900} << QSize(1024, 900);
    QTest::newRow("below the range") << qint64{1} << qint64{599} << QSize(800, 600);
}

void StartupTest::storedSizesFallBackOrAreClamped() {
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(QSize, opened);
    testing::RecordingServer releases;
    TemporaryHome home;
    home.writeSettings(QStringLiteral("width: %1\nheight: %2\ntheme: light\n").arg(width).arg(height));
    Startup startup(optionsFor(releases));
    QCOMPARE(startup.window().size(), opened);
}

// The window opens while the credential store has not answered; the stored passwords are
// read afterwards, on a worker, once for all connections.
void StartupTest::windowOpensBeforeTheCredentialStoreAnswers() {
    testing::RecordingServer releases;
    TemporaryHome home;
    home.writeSettings(
        QStringLiteral("theme: dark\nconnects:\n"
                       "    - id: 1\n      name: prod\n      host: http://127.0.0.1:9200\n"
                       "    - id: 2\n      name: dev\n      host: http://127.0.0.1:9201\n"));
    StartupOptions options = optionsFor(releases);
    auto store = std::make_shared<MemoryCredentialStore>();
    store->write("1", "p1");
    store->pauseReads();
    options.credentials = store;
    // Only so that a start that waits for the store fails instead of hanging.
    std::atomic<bool> released{false};
    std::jthread safety([&](std::stop_token stop) {
        for (int i = 0; i < 300 && !stop.stop_requested(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!stop.stop_requested()) {
            released = true;
            store->resumeReads();
        }
    });

    Startup startup(std::move(options));
    frontend::MainWindow& window = startup.window();
    QSignalSpy shown(&window, &frontend::MainWindow::firstShown);
    QSignalSpy applied(window.shell(), &AppShell::storedThemeApplied);
    window.show();
    QCOMPARE(shown.size(), 1);
    QVERIFY(!released);
    QCOMPARE(applied.size(), 0);  // the settings reply waits for the store, the window does not
    QTRY_COMPARE(store->readCount(), 1);

    store->resumeReads();
    safety.request_stop();
    QTRY_COMPARE(applied.size(), 1);
    QCOMPARE(Theme::instance().name(), ThemeName::Dark);
    QCOMPARE(store->readCount(), 2);
    QVERIFY(!released);
}

void StartupTest::newerReleaseAtStartupOpensOneNotification() {
    testing::RecordingServer releases;
    releases.reply(
        testing::CannedReply(200, R"({"name":"Varnel 0.27","tag_name":"v0.27","body":"- 新功能"})"));
    TemporaryHome home;
    Startup startup(optionsFor(releases));
    frontend::MainWindow& window = startup.window();
    window.show();
    QSignalSpy applied(window.shell(), &AppShell::storedThemeApplied);
    QVERIFY(applied.wait(5000));
    QTRY_COMPARE(window.findChildren<frontend::Notification*>().size(), 1);
    QCOMPARE(releases.requests().size(), std::size_t{1});
}

void StartupTest::screenshotsOfBothThemes() {
    VARNEL_SCREENSHOTS_ONLY();
    testing::RecordingServer releases;
    releases.reply(
        testing::CannedReply(200, R"({"name":"Varnel 0.27","tag_name":"v0.27","body":"- 新功能\n- 修复"})"));
    TemporaryHome home;
    Startup startup(optionsFor(releases));
    frontend::MainWindow& window = startup.window();
    window.show();
    QSignalSpy applied(window.shell(), &AppShell::storedThemeApplied);
    QVERIFY(applied.wait(5000));
    QTRY_COMPARE(window.findChildren<frontend::Notification*>().size(), 1);
    frontend::showToast(&window, frontend::ToastKind::Error,
                        QStringLiteral("连接失败：dial tcp 127.0.0.1:9200: connect: connection refused"));
    window.bus().publishMenuSelect(QStringLiteral("设置"));

    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        window.bus().publishUpdateTheme(theme);
        QTest::qWait(50);
        saveScreenshot(&window, QStringLiteral("window-") + theme);
    }
}

void StartupTest::fileDialogOpensOverTheWindowForAWorker() {
    testing::RecordingServer releases;
    TemporaryHome home;
    QFile picked(home.path() + QStringLiteral("/ca.pem"));
    QVERIFY(picked.open(QIODevice::WriteOnly));
    picked.close();
    Startup startup(optionsFor(releases));
    startup.window().show();

    // As the bridge runs it: on a worker thread, which must wait for the UI thread's dialog.
    nlohmann::json reply;
    std::atomic<bool> done = false;
    const nlohmann::json options = {{"Title", "CA"},
                                    {"DefaultDirectory", home.path().toStdString()},
                                    {"Filters", {{{"DisplayName", "PEM"}, {"Pattern", "*.pem;*.crt"}}}}};
    // The dialog runs its own event loop: answer it from a timer inside that loop.
    QWidget* parent = nullptr;
    QString title;
    QStringList filters;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            answer.stop();
            parent = dialog->parentWidget();
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            dialog->selectFile(picked.fileName());
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    answer.start();
    std::thread worker([&] {
        reply = startup.registry()
                    ->call("config", "AppConfig", "OpenFileDialog", nlohmann::json::array({options}))
                    .toJson();
        done = true;
    });
    QTRY_VERIFY(done.load());
    worker.join();
    const nlohmann::json expected = {{"result", picked.fileName().toStdString()}};
    QVERIFY2(reply == expected, reply.dump().c_str());
    QCOMPARE(parent, &startup.window());
    QCOMPARE(title, QStringLiteral("CA"));
    QCOMPARE(filters, QStringList({QStringLiteral("PEM (*.pem *.crt)")}));
}

// Quitting while a request hangs: the shutdown stops the window's workers and joins them before
// the services go, and the reply is dropped.
void StartupTest::quitStopsTheWindowsWorkersBeforeTheServicesGo() {
    testing::RecordingServer releases;
    testing::SilentListener silent;
    TemporaryHome home;
    auto startup = std::make_unique<Startup>(optionsFor(releases));
    bridge::AsyncRunner& runner = startup->window().runner();
    const std::string host = "http://127.0.0.1:" + std::to_string(silent.port());
    QObject context;
    bool healthReplied = false;
    runner.call("service", "ESService", "SetConnect", {"silent", host, "", "", "", false, false}, &context,
                [&](const bridge::Reply&) {
                    runner.call("service", "ESService", "GetHealth", nlohmann::json::array(), &context,
                                [&](const bridge::Reply&) { healthReplied = true; });
                });
    QTRY_COMPARE(runner.inFlight(), 1);
    QTest::qWait(200);  // most likely on the wire by now; stopped before it, it fails as well

    // The request's own bound is 30 s: only the stop ends it within the runner's.
    QVERIFY(startup->shutdown());
    QCOMPARE(runner.inFlight(), 0);
    std::weak_ptr<const bridge::Registry> registry = startup->registry();
    startup.reset();
    QVERIFY(registry.expired());
    QTest::qWait(100);
    QVERIFY(!healthReplied);
}

}  // namespace varnel::test
