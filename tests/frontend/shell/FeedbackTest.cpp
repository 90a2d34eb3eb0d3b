#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Screenshots.h"
#include "ShellTestSupport.h"
#include "ShellTests.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/Drawer.h"
#include "frontend/widgets/code/CodeBlock.h"
#include "frontend/widgets/feedback/ConfirmDialog.h"
#include "frontend/widgets/feedback/Notification.h"
#include "frontend/widgets/feedback/Tag.h"
#include "frontend/widgets/feedback/Toast.h"
#include "frontend/widgets/feedback/WrappedText.h"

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

void FeedbackTest::toastShowsTheStartOfALongText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // empty: the whole text, and no button
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString accented = QStringLiteral("e\u0301");
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("short") << QStringLiteral("连接失败：boom") << QString();
    QTest::newRow("exactly the limit") << QString(kToastMaxChars, QLatin1Char('a')) << QString();
    QTest::newRow("one past the limit") << QString(kToastMaxChars + 1, QLatin1Char('a'))
                                        << QString(kToastMaxChars, QLatin1Char('a')) + ellipsis;
    // Position 300 falls inside a surrogate pair, then between a letter and its accent.
    QTest::newRow("surrogate pair at the cut")
        << QStringLiteral("a") + emoji.repeated(200) << QStringLiteral("a") + emoji.repeated(149) + ellipsis;
    QTest::newRow("accent at the cut") << QStringLiteral("a") + accented.repeated(200)
                                       << QStringLiteral("a") + accented.repeated(149) + ellipsis;
    QTest::newRow("many short lines")
        << QStringLiteral("第一行\n").repeated(20)
        << QStringLiteral("第一行\n").repeated(kToastMaxLines).chopped(1) + ellipsis;
    QTest::newRow("few lines") << QStringLiteral("a\nb\nc") << QString();
}

void FeedbackTest::toastShowsTheStartOfALongText() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    auto host = window();
    showToast(host.get(), ToastKind::Error, text);
    auto* toast = cardsOf<ToastMessage>(host.get()).value(0);
    QVERIFY(toast != nullptr);
    QCOMPARE(toast->text(), text);
    QCOMPARE(toast->findChild<WrappedText*>(QStringLiteral("toastText"))->text(),
             shown.isEmpty() ? text : shown);
    QCOMPARE(toast->isShortened(), !shown.isEmpty());
    QCOMPARE(toast->findChild<QPushButton*>(QStringLiteral("toastFullText")) != nullptr, !shown.isEmpty());
}

void FeedbackTest::megabyteToastOpensItsWholeTextInADrawer() {
    auto host = window();
    const QString text = QStringLiteral("{\"error\":\"") + QString(1 << 20, QLatin1Char('x')) +
                         QStringLiteral("\",\"status\":500}");
    showToast(host.get(), ToastKind::Error, text);
    auto* toast = cardsOf<ToastMessage>(host.get()).value(0);
    QVERIFY(toast != nullptr);

    // Only the excerpt is laid out, so the card stays a few lines high.
    const auto* label = toast->findChild<WrappedText*>(QStringLiteral("toastText"));
    QCOMPARE(label->text().size(), kToastMaxChars + 1);
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QVERIFY(toast->height() < 12 * toast->fontMetrics().height());
    QVERIFY(toast->height() < host->height() / 2);

    QTest::mouseClick(toast->findChild<QPushButton*>(QStringLiteral("toastFullText")), Qt::LeftButton);
    auto* drawer = host->findChild<Drawer*>(QStringLiteral("toastFullTextDrawer"));
    QVERIFY(drawer != nullptr);
    QTRY_VERIFY(drawer->isOpen());
    auto* code = drawer->findChild<CodeBlock*>(QStringLiteral("toastFullTextCode"));
    QVERIFY(code != nullptr);
    QVERIFY(code->isReadOnly());
    QCOMPARE(code->code(), text);
    QTRY_COMPARE(host->findChildren<ToastMessage*>().size(), 0);  // the drawer holds the text now

    // Closed, it goes for good once it has slid out.
    QTest::keyClick(drawer->panel(), Qt::Key_Escape);
    QTRY_COMPARE(host->findChildren<Drawer*>().size(), 0);
}

void FeedbackTest::errorsOfSeveralLinesStayUntilClosedAndCopy() {
    auto host = window();
    const QString twoLines = QStringLiteral("删除失败\nindex_not_found_exception");
    const QString wrapping = QStringLiteral("连接失败：") + QString(200, QLatin1Char('x'));
    const struct {
        ToastKind kind;
        QString text;
        bool stays;
    } cases[] = {
        {ToastKind::Error, twoLines, true},
        {ToastKind::Error, wrapping, true},
        {ToastKind::Error, QStringLiteral("连接失败：boom"), false},
        {ToastKind::Success, twoLines, false},
        {ToastKind::Info, wrapping, false},
    };
    for (const auto& toastCase : cases) {
        showToast(host.get(), toastCase.kind, toastCase.text);
    }
    const auto toasts = cardsOf<ToastMessage>(host.get());
    QCOMPARE(toasts.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(toasts[i]->isPersistent(), cases[i].stays);
        QCOMPARE(toasts[i]->findChild<QPushButton*>(QStringLiteral("toastCopy")) != nullptr, cases[i].stays);
        QCOMPARE(toasts[i]->findChild<QToolButton*>(QStringLiteral("toastClose")) != nullptr, cases[i].stays);
    }
    QTest::qWait(kToastLifetimeMs + 500);
    const auto staying = cardsOf<ToastMessage>(host.get());
    QCOMPARE(staying.size(), 2);
    QCOMPARE(staying[0]->text(), twoLines);

    auto* copy = staying[1]->findChild<QPushButton*>(QStringLiteral("toastCopy"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), wrapping);
    QCOMPARE(copy->text(), QStringLiteral("已复制"));
    QTest::mouseClick(staying[0]->findChild<QToolButton*>(QStringLiteral("toastClose")), Qt::LeftButton);
    QTRY_COMPARE(host->findChildren<ToastMessage*>().size(), 1);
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
