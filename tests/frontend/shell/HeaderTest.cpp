#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include "RecordingServer.h"
#include "Screenshots.h"
#include "ShellTestSupport.h"
#include "ShellTests.h"
#include "backend/bridge/AsyncRunner.h"
#include "backend/common/BuildInfo.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Header.h"
#include "frontend/widgets/feedback/Notification.h"
#include "frontend/widgets/feedback/Tag.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::test {

using namespace frontend;
using testing::CannedReply;
using testing::RecordingServer;

namespace {

const QString kFailure = QStringLiteral("无法连接github，检查更新失败");

// A title bar in a window of its own, against the given release API.
struct HeaderFixture {
    QWidget window;
    EventBus bus;
    QStringList windowLog;
    RecordingWindowOperations operations{&windowLog};
    bridge::AsyncRunner* runner;
    Header* header = nullptr;

    explicit HeaderFixture(const std::string& releaseApi)
        : runner(new bridge::AsyncRunner(shellRegistry(releaseApi), &window)) {
        window.resize(1200, 700);
        header = new Header(ViewContext{runner, &bus, &operations}, &window);
        header->setGeometry(0, 0, 1200, 42);
        window.show();
    }

    template <class T = QPushButton>
    T* child(const char* name) const {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    bool waitForCheck() {
        QSignalSpy finished(header, &Header::updateCheckFinished);
        return header->checking() ? finished.wait(10000) : true;
    }
    QStringList toastTexts() {
        QStringList texts;
        for (auto* toast : window.findChildren<ToastMessage*>()) {
            texts << toast->text();
        }
        return texts;
    }
};

}  // namespace

void HeaderTest::showsNameAndSloganThenTheClusterAndItsHealth() {
    RecordingServer releases;
    releases.reply(CannedReply(200, R"({"name":"same","tag_name":"v0.26"})"));
    HeaderFixture f(releases.baseUrl());
    auto* title = f.child<QLabel>("appTitle");
    auto* tag = f.child<frontend::Tag>("subtitleTag");
    QTRY_COMPARE(title->text(), QStringLiteral("Varnel"));
    QCOMPARE(title->font().weight(), QFont::ExtraBold);
    QTRY_VERIFY(tag->isVisible());
    // The slogan ends with a space, so two stand before the version.
    QCOMPARE(tag->text(), QStringLiteral("更人性化的ES GUI  v0.26"));
    QCOMPARE(tag->kind(), TagKind::Success);
    QCOMPARE(tag->toolTip(), QStringLiteral(" 健康：success"));
    QVERIFY(!f.child<QLabel>("slogan")->isVisible());

    Connect prod;
    prod.name = "prod";
    prod.host = "http://10.0.0.1:9200";
    f.bus.publishSelectNode(prod);
    QCOMPARE(tag->text(), QStringLiteral("当前集群：【prod】"));
    QCOMPARE(tag->kind(), TagKind::Success);  // the colour waits for the next health read

    f.bus.publishChangeTitleType(QStringLiteral("warning"));
    QCOMPARE(tag->kind(), TagKind::Warning);
    QCOMPARE(tag->toolTip(), QStringLiteral(" 健康：warning"));
    f.bus.publishChangeTitleType(QStringLiteral("error"));
    QCOMPARE(tag->kind(), TagKind::Error);
    QVERIFY(f.waitForCheck());
}

void HeaderTest::releaseCheckComparesTheTagAsText_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("newer");
    QTest::newRow("newer") << QStringLiteral(R"({"name":"Varnel 0.27","tag_name":"v0.27","body":"- a\n- b"})")
                           << true;
    QTest::newRow("older counts too")
        << QStringLiteral(R"({"name":"old","tag_name":"v0.20","body":""})") << true;
    QTest::newRow("same") << QStringLiteral(R"({"name":"same","tag_name":"v0.26","body":"x"})") << false;
    QTest::newRow("same after trimming")
        << QStringLiteral(R"({"name":"same","tag_name":" v0.26\n"})") << false;
}

void HeaderTest::releaseCheckComparesTheTagAsText() {
    QFETCH(QString, reply);
    QFETCH(bool, newer);
    RecordingServer releases;
    releases.reply(CannedReply(200, reply.toStdString()));
    HeaderFixture f(releases.baseUrl());
    QVERIFY(f.header->checking());
    QVERIFY(f.child("updateButton")->property("checking").toBool());
    QVERIFY(f.waitForCheck());
    QVERIFY(!f.header->checking());
    QCOMPARE(f.toastTexts(), QStringList());

    const auto notifications = cardsOf<Notification>(&f.window);
    auto* update = f.child("updateButton");
    if (!newer) {
        QCOMPARE(notifications.size(), 0);
        QCOMPARE(update->toolTip(), QStringLiteral("检查版本：v0.26 "));
        return;
    }
    const auto release = nlohmann::json::parse(reply.toStdString());
    const QString tagName = QString::fromStdString(release["tag_name"].get<std::string>());
    QCOMPARE(update->toolTip(), QStringLiteral("检查版本：v0.26 发现新版本 ") + tagName);
    QCOMPARE(notifications.size(), 1);
    Notification* card = notifications.first();
    QCOMPARE(card->kind(), ToastKind::Success);
    QCOMPARE(card->title(),
             QStringLiteral("发现新版本: ") + QString::fromStdString(release["name"].get<std::string>()));
    QCOMPARE(card->description(), QString::fromStdString(release["body"].get<std::string>()));
    QCOMPARE(card->actionButtons().size(), 2);
    QCOMPARE(card->actionButtons()[0]->text(), QStringLiteral("立即下载"));
    QCOMPARE(card->actionButtons()[1]->text(), QStringLiteral("取消"));
    QVERIFY(card->x() > f.window.width() / 2 && card->y() > f.window.height() / 2);

    QTest::mouseClick(card->actionButtons()[0], Qt::LeftButton);
    QCOMPARE(f.windowLog, QStringList({QStringLiteral("open ") + QString::fromUtf8(build::kReleasesUrl)}));
    QCOMPARE(cardsOf<Notification>(&f.window).size(), 1);
    QTest::mouseClick(card->actionButtons()[1], Qt::LeftButton);
    QTRY_COMPARE(f.window.findChildren<Notification*>().size(), 0);

    // Each check that finds the newer release adds another notification.
    QTest::mouseClick(update, Qt::LeftButton);
    QVERIFY(f.waitForCheck());
    QCOMPARE(cardsOf<Notification>(&f.window).size(), 1);
    QCOMPARE(releases.requests().size(), std::size_t{2});
}

void HeaderTest::failedCheckShowsTheToastOnEveryClick_data() {
    QTest::addColumn<bool>("reachable");
    QTest::newRow("no release yet (404)") << true;
    QTest::newRow("unreachable") << false;
}

void HeaderTest::failedCheckShowsTheToastOnEveryClick() {
    QFETCH(bool, reachable);
    RecordingServer releases;
    releases.reply(CannedReply(404, R"({"message":"Not Found"})"));
    const std::string api =
        reachable ? releases.baseUrl() : "http://127.0.0.1:" + std::to_string(testing::closedPort());
    HeaderFixture f(api);
    QVERIFY(f.waitForCheck());
    QCOMPARE(f.toastTexts(), QStringList({kFailure}));
    QCOMPARE(cardsOf<ToastMessage>(&f.window).first()->kind(), ToastKind::Error);

    QTest::mouseClick(f.child("updateButton"), Qt::LeftButton);
    QVERIFY(f.waitForCheck());
    QCOMPARE(f.toastTexts(), QStringList({kFailure, kFailure}));
    QCOMPARE(f.child("updateButton")->toolTip(), QStringLiteral("检查版本：v0.26 "));
    QCOMPARE(cardsOf<Notification>(&f.window).size(), 0);
}

void HeaderTest::clicksWhileCheckingAreIgnored() {
    RecordingServer releases;
    releases.reply(CannedReply(200, R"({"name":"same","tag_name":"v0.26"})", "application/json", {},
                               std::chrono::milliseconds(800)));
    HeaderFixture f(releases.baseUrl());
    auto* update = f.child("updateButton");
    QTest::qWait(100);
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(update, Qt::LeftButton);
    }
    QVERIFY(f.header->checking());
    QVERIFY(f.waitForCheck());
    QCOMPARE(releases.requests().size(), std::size_t{1});

    QTest::mouseClick(update, Qt::LeftButton);
    QVERIFY(f.header->checking());
    QVERIFY(f.waitForCheck());
    QCOMPARE(releases.requests().size(), std::size_t{2});
}

void HeaderTest::windowButtonsUseTheWindowOperations() {
    RecordingServer releases;
    releases.reply(CannedReply(200, R"({"name":"same","tag_name":"v0.26"})"));
    HeaderFixture f(releases.baseUrl());
    QVERIFY(f.waitForCheck());
    auto* maximise = f.child<TitleButton>("maximiseButton");
    QCOMPARE(maximise->iconName(), QStringLiteral("square"));

    QTest::mouseClick(maximise, Qt::LeftButton);
    QVERIFY(f.header->maximised());
    QCOMPARE(maximise->iconName(), QStringLiteral("squares"));
    QTest::mouseClick(maximise, Qt::LeftButton);
    QVERIFY(!f.header->maximised());
    QCOMPARE(maximise->iconName(), QStringLiteral("square"));

    QTest::mouseClick(f.child("minimiseButton"), Qt::LeftButton);
    QTest::mouseClick(f.child("homeButton"), Qt::LeftButton);
    QTest::mouseClick(f.child("chatGroupButton"), Qt::LeftButton);
    QTest::mouseClick(f.child("closeButton"), Qt::LeftButton);
    QCOMPARE(f.windowLog, QStringList({
                              QStringLiteral("maximise"),
                              QStringLiteral("restore"),
                              QStringLiteral("minimise"),
                              QStringLiteral("open ") + QString::fromUtf8(build::kReleasesUrl),
                              QStringLiteral("open ") + QString::fromUtf8(build::kChatGroupUrl),
                              QStringLiteral("quit"),
                          }));
    QCOMPARE(f.child("chatGroupButton")->text(), QStringLiteral("技术交流群"));
    QCOMPARE(f.child("homeButton")->toolTip(), QStringLiteral("主页"));
}

void HeaderTest::longClusterNameIsCutAtItsEnd() {
    RecordingServer releases;
    releases.reply(CannedReply(200, R"({"name":"same","tag_name":"v0.26"})"));
    HeaderFixture f(releases.baseUrl());
    QVERIFY(f.waitForCheck());
    f.header->setGeometry(0, 0, 1024, 42);  // the fallback width of the window
    auto* tag = f.child<frontend::Tag>("subtitleTag");
    Connect cluster;
    cluster.name = std::string("生产集群-华东区-订单与支付-读写分离-") + std::string(40, 'x') + "-末尾";
    f.bus.publishSelectNode(cluster);
    const QString whole =
        QStringLiteral("当前集群：【") + QString::fromStdString(cluster.name) + QStringLiteral("】");
    QTRY_VERIFY(tag->isElided());
    QVERIFY(tag->text().startsWith(QStringLiteral("当前集群：【生产集群")));
    QVERIFY(tag->text().endsWith(QChar(0x2026)));
    QCOMPARE(tag->fullText(), whole);
    QCOMPARE(tag->toolTip(), whole + QStringLiteral("\n 健康：success"));
    // The whole shown part lies inside the tag, left of the buttons.
    QVERIFY(tag->fontMetrics().horizontalAdvance(tag->text()) <= tag->contentsRect().width());
    QVERIFY(tag->geometry().right() < f.child<QWidget>("headerButtons")->geometry().left());

    cluster.name = "prod";
    f.bus.publishSelectNode(cluster);
    QTRY_VERIFY(!tag->isElided());
    QCOMPARE(tag->text(), QStringLiteral("当前集群：【prod】"));
    QCOMPARE(tag->toolTip(), QStringLiteral(" 健康：success"));
}

void HeaderTest::screenshotWhileChecking() {
    VARNEL_SCREENSHOTS_ONLY();
    RecordingServer releases;
    releases.reply(CannedReply(200, R"({"name":"same","tag_name":"v0.26"})", "application/json", {},
                               std::chrono::milliseconds(800)));
    HeaderFixture f(releases.baseUrl());
    QTest::qWait(100);
    QVERIFY(f.header->checking());
    saveScreenshot(f.header, QStringLiteral("header-checking"));
    QVERIFY(f.waitForCheck());
}

}  // namespace varnel::test
