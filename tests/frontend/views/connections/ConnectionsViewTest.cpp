#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "ClusterViewFixture.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "backend/service/ESService.h"
#include "frontend/shell/AppShell.h"
#include "frontend/shell/Header.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/connections/Conn.h"
#include "frontend/views/connections/ConnectionCard.h"
#include "frontend/views/connections/ConnectionForm.h"
#include "frontend/views/nodes/Nodes.h"
#include "frontend/widgets/Drawer.h"
#include "frontend/widgets/PopConfirm.h"
#include "frontend/widgets/Switch.h"
#include "frontend/widgets/feedback/Tag.h"
#include "frontend/widgets/table/DataTable.h"

using namespace varnel;
using namespace varnel::frontend;
using varnel::test::ClusterViewFixture;
using varnel::test::hasToast;

namespace {

const std::string kThreeConnections = R"(theme: light
width: 1400
connects:
    - id: 1
      name: one
      host: http://127.0.0.1:1
    - id: 2
      name: two
      host: http://127.0.0.1:2
    - id: 3
      name: three
      host: http://127.0.0.1:3
)";

// The window with the real shell, on the connections view once its list is there.
struct ConnFixture : ClusterViewFixture {
    using ClusterViewFixture::ClusterViewFixture;

    Conn* open() {
        MainWindow& window = mainWindow();
        auto* conn = qobject_cast<Conn*>(window.shell()->view(QStringLiteral("集群")));
        if (conn != nullptr) {
            QSignalSpy loaded(conn, &Conn::listLoaded);
            // The list may have arrived already; otherwise it is about to.
            if (conn->cards().isEmpty()) {
                loaded.wait(2000);
            }
        }
        return conn;
    }

    std::vector<Connect> stored() { return appConfig->GetConfig().connects; }
};

template <class T = QWidget>
T* in(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

ConnectionCard* cardNamed(Conn* conn, const std::string& name) {
    for (ConnectionCard* card : conn->cards()) {
        if (card->connection().name == name) {
            return card;
        }
    }
    return nullptr;
}

void clickCard(ConnectionCard* card) {
    // The lower edge: inside the card, on none of its buttons.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 6));
}

void type(QWidget* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton);
    field->setFocus();
    // keyClicks takes Latin-1 only; Chinese arrives as key events carrying their text.
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Fills the open drawer's required fields, and saves; waits for the list to come back.
bool saveForm(Conn* conn, const QString& name, const QString& host) {
    Drawer* drawer = conn->drawer();
    in<QLineEdit>(drawer, "nameField")->clear();
    in<QLineEdit>(drawer, "hostField")->clear();
    type(in(drawer, "nameField"), name);
    type(in(drawer, "hostField"), host);
    QSignalSpy loaded(conn, &Conn::listLoaded);
    QTest::mouseClick(in(drawer, "saveButton"), Qt::LeftButton);
    return loaded.wait(5000);
}

bool deleteCard(Conn* conn, ConnectionCard* card, bool confirm) {
    QTest::mouseClick(in(card, "deleteButton"), Qt::LeftButton);
    PopConfirm* bubble = card->deleteConfirmation();
    if (!bubble->isVisible()) {
        return false;
    }
    QSignalSpy loaded(conn, &Conn::listLoaded);
    QTest::mouseClick(confirm ? bubble->positiveButton() : bubble->negativeButton(), Qt::LeftButton);
    return confirm ? loaded.wait(5000) : !bubble->isVisible();
}

}  // namespace

class ConnectionsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptySettingsShowNoCardsAndTheFirstSaveGetsIdOne();
    void deletedIdIsGivenAgainAndOnlyOkDeletes();
    void namelessRecordIsNeitherListedNorWrittenBack();
    void requiredFieldsBlockTestAndSave_data();
    void requiredFieldsBlockTestAndSave();
    void editReplacesInPlaceAndCancelChangesNothing();
    void failedSaveShowsWhyAndNoCardLingers();
    void unreadableSettingsAreNamedAndKeptBySave();
    void unreadablePasswordsAreNamedAndKeptBySaves();
    void repeatedIdsAreNamedAndSavedApart();
    void passwordIsMaskedAndNeverOnACard();
    void testFromTheDrawerChangesNothing();
    void rejectedCredentialsShowTheBodyAndChangeNothing();
    void selectingShowsTheNodesViewWhichLoadsOnce();
    void deletingTheCurrentClusterKeepsTheServiceOnIt();
    void protectedConnectionShowsItsLockAndColour();
    void screenshots();
};

void ConnectionsViewTest::emptySettingsShowNoCardsAndTheFirstSaveGetsIdOne() {
    ConnFixture f;
    Conn* conn = f.open();
    QVERIFY(conn != nullptr);
    QTRY_COMPARE(in<QLabel>(conn, "connectionCount")->text(), QStringLiteral("共有 0 个"));
    QVERIFY(conn->cards().isEmpty());
    QVERIFY(in(conn, "emptyCards")->isVisible());

    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    QVERIFY(conn->drawer()->isOpen());
    QCOMPARE(conn->drawer()->title(), QStringLiteral("添加连接"));
    QCOMPARE(in<QLineEdit>(conn->drawer(), "hostField")->placeholderText(),
             QStringLiteral("输入协议://主机:端口"));
    QVERIFY(saveForm(conn, QStringLiteral("本地"), QString::fromStdString(f.cluster.baseUrl())));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("保存成功")));
    QVERIFY(!conn->drawer()->isOpen());

    const auto stored = f.stored();
    QCOMPARE(stored.size(), std::size_t{1});
    Connect expected = f.demoConnect("本地");
    expected.id = 1;
    QCOMPARE(stored.front(), expected);  // switches untouched: both off, the blank fields empty
    QCOMPARE(conn->cards().size(), 1);
    QCOMPARE(in<QLabel>(conn, "connectionCount")->text(), QStringLiteral("共有 1 个"));
    QCOMPARE(in<QLabel>(conn->cards().front(), "cardHost")->text(),
             QString::fromStdString(f.cluster.baseUrl()));
    // Settings written elsewhere survive: the theme the file had stays.
    QCOMPARE(f.appConfig->GetConfig().theme, defaultConfig().theme);
}

void ConnectionsViewTest::deletedIdIsGivenAgainAndOnlyOkDeletes() {
    ConnFixture f;
    f.writeSettings(kThreeConnections);
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 3);

    // Neither "编辑" nor "删除" selects the card; "取消" in the bubble deletes nothing.
    ConnectionCard* three = cardNamed(conn, "three");
    QTest::mouseClick(in(three, "editButton"), Qt::LeftButton);
    QVERIFY(conn->drawer()->isOpen());
    QCOMPARE(conn->drawer()->title(), QStringLiteral("编辑连接"));
    QTest::mouseClick(in(conn->drawer(), "cancelButton"), Qt::LeftButton);
    QVERIFY(deleteCard(conn, three, false));
    QTest::qWait(200);
    QCOMPARE(f.stored().size(), std::size_t{3});
    QCOMPARE(f.requestsTo("/_cluster/health"), 0);
    QCOMPARE(f.mainWindow().shell()->currentKey(), QStringLiteral("集群"));

    QVERIFY(deleteCard(conn, three, true));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("删除成功")));
    QCOMPARE(conn->cards().size(), 2);
    QCOMPARE(f.stored().size(), std::size_t{2});

    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    QVERIFY(saveForm(conn, QStringLiteral("again"), QStringLiteral("http://127.0.0.1:4")));
    const auto stored = f.stored();
    QCOMPARE(stored.size(), std::size_t{3});
    QCOMPARE(stored.back().id, 3);
    QCOMPARE(stored.back().name, "again");
    QCOMPARE(f.appConfig->GetConfig().width, 1400);
}

void ConnectionsViewTest::namelessRecordIsNeitherListedNorWrittenBack() {
    ConnFixture f;
    f.writeSettings(R"(connects:
    - id: 1
      name: kept
      host: http://127.0.0.1:1
    - id: 7
      name: ""
      host: http://127.0.0.1:7
)");
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 1);
    QCOMPARE(in<QLabel>(conn, "connectionCount")->text(), QStringLiteral("共有 1 个"));
    QCOMPARE(f.stored().size(), std::size_t{2});

    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    QVERIFY(saveForm(conn, QStringLiteral("new"), QStringLiteral("http://127.0.0.1:2")));
    const auto stored = f.stored();
    QCOMPARE(stored.size(), std::size_t{2});
    QCOMPARE(stored[0].name, "kept");
    QCOMPARE(stored[1].id, 2);  // the nameless record's larger id does not count
    QVERIFY(
        QString::fromStdString(varnel::test::TempHome::read(f.settingsFile())).indexOf(QStringLiteral(":7")) <
        0);
}

void ConnectionsViewTest::requiredFieldsBlockTestAndSave_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("no name, save") << QString() << QStringLiteral("http://127.0.0.1:1") << "saveButton"
                                   << false;
    QTest::newRow("no host, save") << QStringLiteral("a") << QString() << "saveButton" << false;
    QTest::newRow("no name, test") << QString() << QStringLiteral("http://127.0.0.1:1") << "testButton"
                                   << false;
    QTest::newRow("no host, test") << QStringLiteral("a") << QString() << "testButton" << false;
    QTest::newRow("spaces are a name")
        << QStringLiteral("   ") << QStringLiteral("http://127.0.0.1:1") << "saveButton" << true;
}

void ConnectionsViewTest::requiredFieldsBlockTestAndSave() {
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(QString, button);
    QFETCH(bool, accepted);
    ConnFixture f;
    Conn* conn = f.open();
    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    Drawer* drawer = conn->drawer();
    type(in(drawer, "nameField"), name);
    type(in(drawer, "hostField"), host);
    QSignalSpy saved(conn, &Conn::saveFinished);
    QTest::mouseClick(in(drawer, button.toLatin1().constData()), Qt::LeftButton);
    if (accepted) {
        QVERIFY(saved.wait(5000));
        QCOMPARE(f.stored().size(), std::size_t{1});
        QCOMPARE(f.stored().front().name, "   ");
        return;
    }
    QVERIFY(hasToast(conn, QStringLiteral("请填写所有必填字段")));
    QCOMPARE(in(drawer, "nameMessage")->isVisible(), name.isEmpty());
    QCOMPARE(in(drawer, "hostMessage")->isVisible(), host.isEmpty());
    QCOMPARE(in<QLabel>(drawer, "nameMessage")->text(), QStringLiteral("请输入昵称"));
    QCOMPARE(in<QLabel>(drawer, "hostMessage")->text(), QStringLiteral("请输入主机地址"));
    QVERIFY(drawer->isOpen());
    QTest::qWait(200);
    QCOMPARE(f.requestsTo("/_cluster/health"), 0);
    QVERIFY(!QFile::exists(QString::fromStdString(f.settingsFile())));
}

void ConnectionsViewTest::editReplacesInPlaceAndCancelChangesNothing() {
    ConnFixture f;
    f.writeSettings(kThreeConnections);
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 3);
    const std::string before = varnel::test::TempHome::read(f.settingsFile());

    // Cancel, the backdrop and Escape all discard the edit.
    for (int way = 0; way < 3; ++way) {
        QTest::mouseClick(in(cardNamed(conn, "two"), "editButton"), Qt::LeftButton);
        QCOMPARE(in<QLineEdit>(conn->drawer(), "nameField")->text(), QStringLiteral("two"));
        type(in(conn->drawer(), "nameField"), QStringLiteral("changed"));
        if (way == 0) {
            QTest::mouseClick(in(conn->drawer(), "cancelButton"), Qt::LeftButton);
        } else if (way == 1) {
            QTest::mouseClick(conn->drawer(), Qt::LeftButton, {}, QPoint(20, 300));
        } else {
            QTest::keyClick(in(conn->drawer(), "nameField"), Qt::Key_Escape);
        }
        QVERIFY(!conn->drawer()->isOpen());
    }
    QTest::qWait(200);
    QCOMPARE(varnel::test::TempHome::read(f.settingsFile()), before);
    QVERIFY(cardNamed(conn, "two") != nullptr);

    // Saving an edit keeps the id and the place in the list.
    QTest::mouseClick(in(cardNamed(conn, "two"), "editButton"), Qt::LeftButton);
    QVERIFY(saveForm(conn, QStringLiteral("second"), QStringLiteral("http://127.0.0.1:22")));
    const auto stored = f.stored();
    QCOMPARE(stored.size(), std::size_t{3});
    QCOMPARE(stored[1].id, 2);
    QCOMPARE(stored[1].name, "second");
    QCOMPARE(stored[1].host, "http://127.0.0.1:22");
    QCOMPARE(conn->cards()[1]->connection().name, "second");
}

void ConnectionsViewTest::failedSaveShowsWhyAndNoCardLingers() {
    ConnFixture f;
    // A folder where the settings file belongs: reading gives the defaults, writing fails.
    QVERIFY(QDir().mkpath(QString::fromStdString(f.settingsFile())));
    Conn* conn = f.open();
    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    QVERIFY(saveForm(conn, QStringLiteral("lost"), QStringLiteral("http://127.0.0.1:5")));
    QStringList failures;
    for (const QString& text : varnel::test::toastTexts(conn)) {
        if (text.startsWith(QStringLiteral("保存失败："))) {
            failures << text;
        }
    }
    QCOMPARE(failures.size(), 1);
    QVERIFY(failures.front().size() > QStringLiteral("保存失败：").size());
    QVERIFY(!hasToast(conn, QStringLiteral("保存成功")));
    QVERIFY(conn->cards().isEmpty());
    QCOMPARE(in<QLabel>(conn, "connectionCount")->text(), QStringLiteral("共有 0 个"));
}

void ConnectionsViewTest::unreadableSettingsAreNamedAndKeptBySave() {
    ConnFixture f;
    const std::string broken = "connects:\n    - id: 1\n      name: \"prod\n";
    f.writeSettings(broken);
    Conn* conn = f.open();
    auto namesFileAndLine = [&] {
        const QStringList texts = varnel::test::toastTexts(conn);
        return std::any_of(texts.cbegin(), texts.cend(), [&](const QString& text) {
            return text.startsWith(QStringLiteral("无法读取 ")) &&
                   text.contains(QString::fromStdString(f.settingsFile())) &&
                   text.contains(QStringLiteral("第 3 行"));
        });
    };
    QTRY_VERIFY(namesFileAndLine());
    QVERIFY(conn->cards().isEmpty());

    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    QVERIFY(saveForm(conn, QStringLiteral("新的"), QStringLiteral("http://127.0.0.1:5")));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("保存成功")));
    const QStringList kept = QDir(QString::fromStdString(f.home.settingsFolder()))
                                 .entryList({QStringLiteral("config.yaml.unreadable-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(varnel::test::TempHome::read(f.home.settingsFolder() + "/" + kept.front().toStdString()),
             broken);
}

void ConnectionsViewTest::repeatedIdsAreNamedAndSavedApart() {
    ConnFixture f;
    f.writeSettings(R"(connects:
    - {id: 1, name: first, host: 'http://127.0.0.1:1'}
    - {id: 1, name: copy, host: 'http://127.0.0.1:2'}
)");
    f.credentials->write("1", "p1");
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 2);
    auto* warning = in<QLabel>(conn, "secretWarning");
    QVERIFY(warning->isVisible());
    QVERIFY2(warning->text().contains(QStringLiteral("“copy”")), qPrintable(warning->text()));
    QVERIFY(!warning->text().contains(QStringLiteral("“first”")));
    QVERIFY(!in(conn, "retrySecretsButton")->isVisible());  // nothing to read again

    // Deleting the copy leaves the first and its password.
    QVERIFY(deleteCard(conn, cardNamed(conn, "copy"), true));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("删除成功")));
    const auto stored = f.stored();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(stored[0].name, "first");
    QCOMPARE(stored[0].password, "p1");
    QVERIFY(!warning->isVisible());
}

void ConnectionsViewTest::unreadablePasswordsAreNamedAndKeptBySaves() {
    ConnFixture f;
    f.writeSettings(kThreeConnections);
    f.credentials->write("1", "p1");
    f.credentials->write("2", "p2");
    const std::map<std::string, std::string> before{{"1", "p1"}, {"2", "p2"}};
    f.credentials->setReadFailure("collection is locked");
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 3);
    auto* warning = in<QLabel>(conn, "secretWarning");
    QVERIFY(warning->isVisible());
    for (const char* name : {"one", "two", "three"}) {
        QVERIFY2(warning->text().contains(QStringLiteral("“%1”").arg(QLatin1String(name))),
                 qPrintable(warning->text()));
    }

    // Editing another field, and adding an unrelated connection, leave every password stored.
    QTest::mouseClick(in(cardNamed(conn, "two"), "editButton"), Qt::LeftButton);
    auto* password = in<QLineEdit>(conn->drawer(), "passwordField");
    QCOMPARE(password->text(), QString());
    QCOMPARE(password->placeholderText(), QStringLiteral("密码暂时无法读取，留空则保持不变"));
    QVERIFY(saveForm(conn, QStringLiteral("second"), QStringLiteral("http://127.0.0.1:22")));
    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    QCOMPARE(password->placeholderText(), QStringLiteral("输入密码"));
    QVERIFY(saveForm(conn, QStringLiteral("four"), QStringLiteral("http://127.0.0.1:4")));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("保存成功")));
    QCOMPARE(f.credentials->entries(), before);
    QCOMPARE(f.stored().size(), std::size_t{4});

    // The store is not asked again by the view's loads: a locked one would prompt each time.
    const int reads = f.credentials->readCount();
    f.credentials->setReadFailure({});
    QVERIFY(deleteCard(conn, cardNamed(conn, "three"), true));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("删除成功")));
    QTRY_COMPARE(conn->cards().size(), 3);
    QVERIFY(warning->isVisible());
    QCOMPARE(f.credentials->readCount(), reads);

    // Once unlocked, the warning's button reads them: no warning, the passwords as stored.
    QTest::mouseClick(in(conn, "retrySecretsButton"), Qt::LeftButton);
    QTRY_VERIFY(!warning->isVisible());
    QVERIFY(f.credentials->readCount() > reads);
    QCOMPARE(f.stored()[1].password, "p2");
    QCOMPARE(f.credentials->entries(), before);
}

void ConnectionsViewTest::passwordIsMaskedAndNeverOnACard() {
    ConnFixture f;
    Conn* conn = f.open();
    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    Drawer* drawer = conn->drawer();
    type(in(drawer, "usernameField"), QStringLiteral("elastic"));
    type(in(drawer, "passwordField"), QStringLiteral("s3cret-pw"));
    QTest::mouseClick(in(drawer, "useSSLSwitch"), Qt::LeftButton);
    auto* password = in<QLineEdit>(drawer, "passwordField");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->placeholderText(), QStringLiteral("输入密码"));
    QVERIFY(password->actions().isEmpty());  // nothing that would reveal it
    QVERIFY(saveForm(conn, QStringLiteral("secure"), QStringLiteral("https://127.0.0.1:9")));

    const Connect stored = f.stored().front();
    QCOMPARE(stored.password, "s3cret-pw");
    QCOMPARE(stored.username, "elastic");
    QVERIFY(stored.useSSL);
    QVERIFY(!stored.skipSSLVerify);
    QVERIFY(QString::fromStdString(varnel::test::TempHome::read(f.settingsFile()))
                .indexOf(QStringLiteral("s3cret")) < 0);
    for (QLabel* label : conn->cards().front()->findChildren<QLabel*>()) {
        QVERIFY(!label->text().contains(QStringLiteral("s3cret")));
        QVERIFY(!label->text().contains(QStringLiteral("elastic")));
    }
    // Editing shows it masked again.
    QTest::mouseClick(in(conn->cards().front(), "editButton"), Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->text(), QStringLiteral("s3cret-pw"));
    QVERIFY(in<Switch>(drawer, "useSSLSwitch")->isChecked());
    QTest::mouseClick(in(drawer, "cancelButton"), Qt::LeftButton);

    // A password typed into the host leaves it on saving, for the password's own place.
    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    QVERIFY(saveForm(conn, QStringLiteral("inline"), QStringLiteral("http://admin:in-host-pw@127.0.0.1:8")));
    QTRY_COMPARE(conn->cards().size(), 2);
    QCOMPARE(in<QLabel>(conn->cards()[1], "cardHost")->text(), QStringLiteral("http://127.0.0.1:8"));
    QVERIFY(QString::fromStdString(varnel::test::TempHome::read(f.settingsFile()))
                .indexOf(QStringLiteral("in-host-pw")) < 0);
    const Connect inline_ = f.stored()[1];
    QCOMPARE(inline_.password, "in-host-pw");
    QCOMPARE(inline_.username, "admin");
}

void ConnectionsViewTest::testFromTheDrawerChangesNothing() {
    ConnFixture f;
    Conn* conn = f.open();
    QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
    Drawer* drawer = conn->drawer();
    type(in(drawer, "nameField"), QStringLiteral("demo"));
    type(in(drawer, "hostField"), QString::fromStdString(f.cluster.baseUrl()));
    QSignalSpy tested(conn, &Conn::testFinished);
    QTest::mouseClick(in(drawer, "testButton"), Qt::LeftButton);
    QVERIFY(tested.wait(5000));
    QVERIFY(hasToast(conn, QStringLiteral("连接成功")));
    QCOMPARE(f.requestsTo("/_cluster/health"), 1);

    in<QLineEdit>(drawer, "hostField")->setText(QStringLiteral("http://127.0.0.1:1"));
    QTest::mouseClick(in(drawer, "testButton"), Qt::LeftButton);
    QVERIFY(tested.wait(35000));
    const QString refused =
        QString::fromStdString(f.esService->TestClient("http://127.0.0.1:1", "", "", "", false, false));
    QVERIFY(!refused.isEmpty());
    // The transport's text names how long the attempt took ("after 0 ms"), which a busy
    // machine changes between two attempts.
    static const QRegularExpression elapsed(QStringLiteral("after \\d+ ms"));
    const auto timeless = [](QString text) { return text.replace(elapsed, QStringLiteral("after N ms")); };
    QStringList shown;
    for (const QString& text : varnel::test::toastTexts(conn)) {
        shown << timeless(text);
    }
    QVERIFY2(shown.contains(timeless(QStringLiteral("连接失败：") + refused)),
             qPrintable(shown.join(QLatin1Char('|'))));

    QVERIFY(drawer->isOpen());
    QVERIFY(f.esService->currentConnect().host.empty());
    QVERIFY(f.stored().empty());
    QCOMPARE(f.mainWindow().shell()->currentKey(), QStringLiteral("集群"));
}

void ConnectionsViewTest::rejectedCredentialsShowTheBodyAndChangeNothing() {
    fakecluster::ServerOptions guarded;
    guarded.user = "elastic";
    guarded.password = "right";
    ConnFixture f(guarded);
    f.writeSettings("connects:\n    - id: 1\n      name: guarded\n      host: " + f.cluster.baseUrl() +
                    "\n      username: elastic\n");
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 1);
    QSignalSpy finished(conn, &Conn::selectionFinished);
    clickCard(conn->cards().front());
    QVERIFY(finished.wait(5000));

    const std::string body = f.esService->TestClient(f.cluster.baseUrl(), "elastic", "", "", false, false);
    QVERIFY(QString::fromStdString(body).contains(QStringLiteral("security_exception")));
    QVERIFY(hasToast(conn, QStringLiteral("连接失败：") + QString::fromStdString(body)));
    QVERIFY(!hasToast(conn, QStringLiteral("连接成功")));
    QCOMPARE(f.mainWindow().shell()->currentKey(), QStringLiteral("集群"));
    QVERIFY(f.esService->currentConnect().host.empty());
    QVERIFY(!f.mainWindow()
                 .findChild<Tag*>(QStringLiteral("subtitleTag"))
                 ->text()
                 .contains(QStringLiteral("guarded")));
}

void ConnectionsViewTest::selectingShowsTheNodesViewWhichLoadsOnce() {
    ConnFixture f;
    f.writeSettings("connects:\n    - id: 1\n      name: demo\n      host: " + f.cluster.baseUrl() + "\n");
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 1);
    clickCard(conn->cards().front());

    QTRY_VERIFY(hasToast(conn, QStringLiteral("连接成功")));
    AppShell* shell = f.mainWindow().shell();
    QTRY_COMPARE(shell->currentKey(), QStringLiteral("节点"));
    QCOMPARE(f.esService->currentConnect().host, f.cluster.baseUrl());
    // The stand-in answers GET / as Elasticsearch 8.7.1.
    QTRY_COMPARE(f.mainWindow().findChild<Tag*>(QStringLiteral("subtitleTag"))->text(),
                 QStringLiteral("当前集群：【demo】 Elasticsearch 8.7.1"));
    QCOMPARE(in<QLabel>(conn->cards().front(), "cardVersion")->text(), QStringLiteral("Elasticsearch 8.7.1"));
    QVERIFY(!f.mainWindow().shell()->header()->showsLock());
    QVERIFY(!in(conn->cards().front(), "cardLock")->isVisibleTo(conn->cards().front()));
    auto* nodes = qobject_cast<Nodes*>(shell->currentView());
    QVERIFY(nodes != nullptr);
    QTRY_COMPARE(nodes->table()->model()->loadedCount(), 3);
    QTest::qWait(300);
    QCOMPARE(f.requestsTo("/_cat/nodes"), 1);

    // An existing nodes view reloads on the next selection, once again.
    shell->selectMenu(QStringLiteral("集群"));
    clickCard(conn->cards().front());
    QTRY_COMPARE(shell->currentKey(), QStringLiteral("节点"));
    QTRY_COMPARE(f.requestsTo("/_cat/nodes"), 2);
    QTest::qWait(300);
    QCOMPARE(f.requestsTo("/_cat/nodes"), 2);
}

void ConnectionsViewTest::protectedConnectionShowsItsLockAndColour() {
    ConnFixture f;
    f.writeSettings("connects:\n    - id: 1\n      name: prod\n      host: " + f.cluster.baseUrl() +
                    "\n      readonly: true\n      color: \"#e53935\"\n");
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 1);
    ConnectionCard* card = conn->cards().front();
    QVERIFY(card->connection().readOnly);
    QVERIFY(in(card, "cardLock")->isVisibleTo(card));
    QVERIFY(card->styleSheet().contains(QStringLiteral("#e53935")));
    QVERIFY(!in(card, "cardVersion")->isVisibleTo(card));

    clickCard(card);
    QTRY_COMPARE(f.mainWindow().shell()->currentKey(), QStringLiteral("节点"));
    Header* header = f.mainWindow().shell()->header();
    QVERIFY(header->showsLock());
    QVERIFY(in(header, "subtitleMark")->isVisible());
    QTRY_COMPARE(header->subtitleText(), QStringLiteral("当前集群：【prod】 Elasticsearch 8.7.1"));
    QVERIFY(f.esService->currentConnect().readOnly);
}

void ConnectionsViewTest::deletingTheCurrentClusterKeepsTheServiceOnIt() {
    ConnFixture f;
    f.writeSettings("connects:\n    - id: 1\n      name: demo\n      host: " + f.cluster.baseUrl() + "\n");
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 1);
    clickCard(conn->cards().front());
    AppShell* shell = f.mainWindow().shell();
    QTRY_COMPARE(shell->currentKey(), QStringLiteral("节点"));
    auto* nodes = qobject_cast<Nodes*>(shell->currentView());
    QTRY_COMPARE(nodes->table()->model()->loadedCount(), 3);

    shell->selectMenu(QStringLiteral("集群"));
    QVERIFY(deleteCard(conn, conn->cards().front(), true));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("删除成功")));
    QVERIFY(f.stored().empty());
    QCOMPARE(f.esService->currentConnect().host, f.cluster.baseUrl());

    shell->selectMenu(QStringLiteral("节点"));
    QSignalSpy loaded(nodes, &Nodes::loaded);
    QTest::mouseClick(in(nodes, "refreshButton"), Qt::LeftButton);
    QVERIFY(loaded.wait(5000));
    QCOMPARE(nodes->table()->model()->loadedCount(), 3);
    QCOMPARE(f.requestsTo("/_cat/nodes"), 2);
}

void ConnectionsViewTest::screenshots() {
    VARNEL_SCREENSHOTS_ONLY();
    ConnFixture f;
    f.writeSettings("connects:\n    - id: 1\n      name: 演示集群\n      host: " + f.cluster.baseUrl() +
                    "\n    - id: 2\n      name: 生产集群\n      host: https://es-prod.example.internal:9243"
                    "\n      readonly: true\n      color: \"#e53935\""
                    "\n    - id: 3\n      name: 测试环境\n      host: http://10.0.3.7:9200"
                    "\n    - id: 4\n      name: 日志集群（冷数据）\n      host: http://10.0.8.21:9200"
                    "\n    - id: 5\n      name: a-very-long-cluster-name-that-does-not-fit\n      host: "
                    "http://a-very-long-host-name.example.internal:9200\n");
    Conn* conn = f.open();
    QTRY_COMPARE(conn->cards().size(), 5);
    QSignalSpy themed(f.mainWindow().shell(), &AppShell::storedThemeApplied);
    themed.wait(1000);
    for (ThemeName theme : {ThemeName::Light, ThemeName::Dark}) {
        Theme::instance().setName(theme);
        const QString suffix = QLatin1Char('-') + Theme::settingName(theme);
        varnel::test::saveScreenshot(&f.mainWindow(), QStringLiteral("views/connections") + suffix);
        QTest::mouseClick(in(conn->cards().front(), "editButton"), Qt::LeftButton);
        QTest::qWait(400);  // the drawer slides in
        varnel::test::saveScreenshot(&f.mainWindow(), QStringLiteral("views/connections-drawer") + suffix);
        in<QLineEdit>(conn->drawer(), "nameField")->clear();
        QTest::mouseClick(in(conn->drawer(), "saveButton"), Qt::LeftButton);
        varnel::test::saveScreenshot(&f.mainWindow(),
                                     QStringLiteral("views/connections-drawer-invalid") + suffix);
        conn->drawer()->closeDrawer();
        QTest::qWait(400);
    }
}

int main(int argc, char** argv) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    ConnectionsViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ConnectionsViewTest.moc"
