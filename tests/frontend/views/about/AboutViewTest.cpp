// The about and snapshot views: links through the window-operations seam, and a placeholder that
// stays as it is.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "Screenshots.h"
#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Registry.h"
#include "backend/common/BuildInfo.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/WindowOperations.h"
#include "frontend/views/about/About.h"
#include "frontend/views/about/Snapshot.h"

using namespace varnel;
using namespace varnel::frontend;

namespace {

class RecordingWindowOperations : public WindowOperations {
public:
    QStringList log;
    void setSize(int width, int height) override {
        log << QStringLiteral("setSize %1x%2").arg(width).arg(height);
    }
    void maximise() override { log << QStringLiteral("maximise"); }
    void restore() override { log << QStringLiteral("restore"); }
    void minimise() override { log << QStringLiteral("minimise"); }
    void quit() override { log << QStringLiteral("quit"); }
    void openUrl(const QString& url) override { log << QStringLiteral("open ") + url; }
};

// A view of `View` in a window of its own. Neither view calls a service: the registry is empty.
template <class View>
struct Bench {
    bridge::AsyncRunner runner{std::make_shared<bridge::Registry>()};
    EventBus bus;
    RecordingWindowOperations window;
    QWidget host;
    View* view = nullptr;

    Bench() {
        host.resize(1000, 600);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(16, 0, 16, 0);
        view = new View(ViewContext{&runner, &bus, &window}, &host);
        layout->addWidget(view);
        host.show();
    }
    QStringList texts() const {
        QStringList shown;
        for (auto* label : view->template findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                shown << label->text();
            }
        }
        return shown;
    }
    void screenshot(const QString& name) {
        for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
            Theme::instance().setName(theme);
            QTest::qWait(30);
            varnel::test::saveScreenshot(&host, name + QLatin1Char('-') + Theme::settingName(theme));
        }
    }
};

}  // namespace

class AboutViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachButtonOpensItsLink_data();
    void eachButtonOpensItsLink();
    void snapshotStaysTheSameAcrossSelections();
    void screenshots();
};

void AboutViewTest::eachButtonOpensItsLink_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("url");
    QTest::newRow("home page") << "homePageButton"
                               << "Varnel" << QString::fromUtf8(build::kHomeUrl);
    QTest::newRow("sibling tool") << "siblingButton" << QString::fromUtf8(build::kSiblingName)
                                  << QString::fromUtf8(build::kSiblingUrl);
    QTest::newRow("chat group") << "chatGroupButton" << QStringLiteral("点我加群✨")
                                << QString::fromUtf8(build::kChatGroupUrl);
}

void AboutViewTest::eachButtonOpensItsLink() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, url);
    Bench<About> bench;
    auto* target = bench.view->findChild<QPushButton*>(button);
    QVERIFY(target != nullptr);
    QCOMPARE(target->text(), caption);
    const QSize sizeBefore = bench.host.size();

    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(bench.window.log, QStringList{QStringLiteral("open ") + url});
    QCOMPARE(bench.host.size(), sizeBefore);
    QVERIFY(bench.host.isVisible());
}

void AboutViewTest::snapshotStaysTheSameAcrossSelections() {
    Bench<Snapshot> bench;
    const QStringList expected = {QStringLiteral("快照"), QStringLiteral("开发中……敬请期待")};
    QCOMPARE(bench.texts(), expected);
    QCOMPARE(bench.bus.handlerCount(QString(events::kSelectNode)), 1);

    Connect selected;
    selected.id = 1;
    selected.name = "prod";
    selected.host = "http://127.0.0.1:9";
    bench.bus.publishSelectNode(selected);
    QCOMPARE(bench.texts(), expected);
    QVERIFY(bench.window.log.isEmpty());
}

void AboutViewTest::screenshots() {
    VARNEL_SCREENSHOTS_ONLY();
    {
        Bench<About> bench;
        bench.screenshot(QStringLiteral("about"));
    }
    Bench<Snapshot> bench;
    bench.screenshot(QStringLiteral("snapshot"));
}

QTEST_MAIN(AboutViewTest)
#include "AboutViewTest.moc"
