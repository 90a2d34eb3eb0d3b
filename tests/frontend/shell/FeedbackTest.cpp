#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Screenshots.h"
#include "ShellTestSupport.h"
#include "ShellTests.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/feedback/ConfirmDialog.h"
#include "frontend/widgets/feedback/Notification.h"
#include "frontend/widgets/feedback/Tag.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::test {

using namespace frontend;

namespace {

std::unique_ptr<QWidget> window(int width = 1000, int height = 700) {
    auto w = std::make_unique<QWidget>();
    w->resize(width, height);
    w->show();
    return w;
}

}  // namespace

void FeedbackTest::toastsStackAtTheTopCentreAndLeaveAfterThreeSeconds() {
    auto host = window();
    auto* inner = new QWidget(host.get());  // any widget of the window will do
    showToast(inner, ToastKind::Error, QStringLiteral("连接失败：boom"));
    showToast(host.get(), ToastKind::Success, QStringLiteral("连接成功"));

    auto toasts = cardsOf<ToastMessage>(host.get());
    QCOMPARE(toasts.size(), 2);
    QCOMPARE(toasts[0]->kind(), ToastKind::Error);
    QCOMPARE(toasts[0]->text(), QStringLiteral("连接失败：boom"));
    QCOMPARE(toasts[1]->property("kind").toString(), QStringLiteral("success"));
    for (auto* toast : toasts) {
        QVERIFY(qAbs(toast->geometry().center().x() - host->width() / 2) <= 1);
    }
    QVERIFY(toasts[0]->y() < 30);
    QVERIFY(toasts[1]->y() > toasts[0]->geometry().bottom());

    QTest::qWait(2500);
    QCOMPARE(cardsOf<ToastMessage>(host.get()).size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(host->findChildren<ToastMessage*>().size(), 0, 2000);
}

void FeedbackTest::longToastTextBreaksInsideWords() {
    auto host = window(600, 400);
    const QString word(400, QLatin1Char('x'));
    showToast(host.get(), ToastKind::Warning, word);
    auto* toast = cardsOf<ToastMessage>(host.get()).value(0);
    QVERIFY(toast != nullptr);
    QVERIFY(toast->width() <= host->width() - 32);
    QVERIFY(toast->geometry().left() >= 0);
    QVERIFY(toast->height() > 3 * toast->fontMetrics().height());
}

void FeedbackTest::notificationsStayUntilClosedAndRunTheirActions() {
    auto host = window();
    int downloads = 0;
    NotificationOptions first;
    first.kind = ToastKind::Success;
    first.title = QStringLiteral("发现新版本: Varnel 0.27");
    first.description = QStringLiteral("- one\n- two");
    first.actions = {{QStringLiteral("立即下载"), true, [&](Notification&) { ++downloads; }},
                     {QStringLiteral("取消"), false, [](Notification& n) { n.dismiss(); }}};
    Notification* older = showNotification(host.get(), first);
    Notification* newer = showNotification(
        host.get(), NotificationOptions{ToastKind::Info, QStringLiteral("t"), QStringLiteral("d"), {}});

    QCOMPARE(older->description(), QStringLiteral("- one\n- two"));
    QCOMPARE(older->actionButtons().size(), 2);
    QCOMPARE(older->actionButtons()[0]->text(), QStringLiteral("立即下载"));
    QVERIFY(older->actionButtons()[0]->property("primary").toBool());
    // Bottom right, the newest lowest; the description's two lines make the card taller.
    QCOMPARE(newer->geometry().right(), host->width() - 17);
    QCOMPARE(newer->geometry().bottom(), host->height() - 17);
    QVERIFY(older->geometry().bottom() < newer->geometry().top());
    QVERIFY(older->actionButtons()[1]->geometry().right() > older->actionButtons()[0]->geometry().right());

    QTest::mouseClick(older->actionButtons()[0], Qt::LeftButton);
    QCOMPARE(downloads, 1);
    QTest::qWait(3500);  // longer than a toast lives
    QCOMPARE(cardsOf<Notification>(host.get()).size(), 2);

    QTest::mouseClick(older->actionButtons()[1], Qt::LeftButton);
    QTRY_COMPARE(host->findChildren<Notification*>().size(), 1);
    QTest::mouseClick(newer->findChild<QToolButton*>(QStringLiteral("notificationClose")), Qt::LeftButton);
    QTRY_COMPARE(host->findChildren<Notification*>().size(), 0);
    QCOMPARE(downloads, 1);
}

void FeedbackTest::confirmationRunsOnlyTheChosenSide() {
    auto host = window();
    QStringList answers;
    const ConfirmOptions options{QStringLiteral("提示"), QStringLiteral("确定删除索引 logs 吗？"),
                                 QStringLiteral("确定"), QStringLiteral("取消")};
    for (const QString& press : {QStringLiteral("confirmNegative"), QStringLiteral("confirmPositive")}) {
        ConfirmDialog* dialog = askConfirmation(
            host.get(), options, [&] { answers << QStringLiteral("yes"); },
            [&] { answers << QStringLiteral("no"); });
        QVERIFY(dialog->isModal());
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("confirmContent"))->text(), options.content);
        QCOMPARE(dialog->positiveButton()->text(), QStringLiteral("确定"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(press), Qt::LeftButton);
    }
    QCOMPARE(answers, QStringList({QStringLiteral("no"), QStringLiteral("yes")}));
    QTRY_COMPARE(host->findChildren<ConfirmDialog*>().size(), 0);
}

void FeedbackTest::tagKindsHaveTheirOwnColoursInBothThemes() {
    const TagKind kinds[] = {TagKind::Default, TagKind::Info, TagKind::Success, TagKind::Warning,
                             TagKind::Error};
    for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        QSet<QString> colours;
        for (TagKind kind : kinds) {
            colours.insert(frontend::Tag::kindColor(kind).name());
        }
        QCOMPARE(colours.size(), 5);
    }
    frontend::Tag tag(QStringLiteral("prod"), TagKind::Success);
    tag.setKind(tagKindFromName(QStringLiteral("warning")));
    QCOMPARE(tag.kind(), TagKind::Warning);
    QCOMPARE(tag.property("kind").toString(), QStringLiteral("warning"));
    QCOMPARE(tagKindFromName(QStringLiteral("green")), TagKind::Default);
    QVERIFY(tag.styleSheet().contains(frontend::Tag::kindColor(TagKind::Warning).name()));
    Theme::instance().setName(ThemeName::Light);
    QVERIFY(tag.styleSheet().contains(Theme::palette(ThemeName::Light).warning.name()));
}

void FeedbackTest::screenshotOfALongToast() {
    VARNEL_SCREENSHOTS_ONLY();
    auto host = window(600, 400);
    showToast(host.get(), ToastKind::Warning, QString(400, QLatin1Char('x')));
    saveScreenshot(host.get(), QStringLiteral("toast-long-word"));
}

}  // namespace varnel::test
