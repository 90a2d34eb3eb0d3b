// The connection form's authentication choice, TLS fields and checks, in the connections view
// of the real window, with the real bridge, settings in a temporary home and the stand-in.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

#include "ClusterViewFixture.h"
#include "TestCertificates.h"
#include "backend/common/AppContext.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "frontend/shell/AppShell.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/views/connections/Conn.h"
#include "frontend/views/connections/ConnectionCard.h"
#include "frontend/views/connections/ConnectionForm.h"
#include "frontend/widgets/Drawer.h"
#include "frontend/widgets/Switch.h"

using namespace varnel;
using namespace varnel::frontend;
using varnel::test::ClusterViewFixture;
using varnel::test::hasToast;
using varnel::testing::TestCertificate;

namespace {

template <class T = QWidget>
T* in(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

struct FormFixture : ClusterViewFixture {
    // The connections view with the add drawer open and the required fields filled.
    Conn* openNew() {
        auto* conn = qobject_cast<Conn*>(mainWindow().shell()->view(QStringLiteral("集群")));
        if (!listed_) {
            QSignalSpy loaded(conn, &Conn::listLoaded);
            if (!loaded.wait(3000)) {
                return nullptr;
            }
            listed_ = true;
        }
        QTest::mouseClick(in(conn, "addButton"), Qt::LeftButton);
        in<QLineEdit>(conn->drawer(), "nameField")->setText(QStringLiteral("安全集群"));
        in<QLineEdit>(conn->drawer(), "hostField")->setText(qt(cluster.baseUrl()));
        return conn;
    }
    // Clicks "保存"; true when the save was sent and answered.
    bool save(Conn* conn) {
        QSignalSpy saved(conn, &Conn::saveFinished);
        QTest::mouseClick(in(conn->drawer(), "saveButton"), Qt::LeftButton);
        return saved.wait(5000);
    }
    // Clicks "保存" on a form that must be refused: the refusal comes at once, before any call.
    bool saveIsRefused(Conn* conn) {
        QSignalSpy saved(conn, &Conn::saveFinished);
        auto* button = in(conn->drawer(), "saveButton");
        QTest::mouseClick(button, Qt::LeftButton);
        return saved.isEmpty() && !button->property("busy").toBool();
    }
    std::string settingsText() const {
        QFile file(qt(settingsFile()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
    void chooseAuth(Conn* conn, const QString& kind) {
        auto* select = in<QComboBox>(conn->drawer(), "authTypeSelect");
        select->setCurrentIndex(select->findData(kind));
    }

private:
    bool listed_ = false;
};

const TestCertificate& authority() {
    static const TestCertificate ca = TestCertificate::authority("Varnel form test CA");
    return ca;
}

const TestCertificate& client() {
    static const TestCertificate certificate = TestCertificate::clientSignedBy(authority(), "varnel-client");
    return certificate;
}

}  // namespace

class ConnectionFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void authChoiceShowsItsFieldsAndKeepsOnlyItsSecret();
    void badFieldsBlockSavingAndSayWhy_data();
    void badFieldsBlockSavingAndSayWhy();
    void goodTlsFieldsAreSaved();
    void keyFromAFileIsHeldUnseen();
    void cleanupTestCase() { refusals_.reset(); }

private:
    std::unique_ptr<FormFixture> refusals_;  // one window for every refused form
};

void ConnectionFormTest::authChoiceShowsItsFieldsAndKeepsOnlyItsSecret() {
    FormFixture f;
    Conn* conn = f.openNew();
    QVERIFY(conn != nullptr);
    Drawer* drawer = conn->drawer();
    QVERIFY(in(drawer, "usernameField")->isVisible());
    QVERIFY(!in(drawer, "apiKeyField")->isVisible());
    QVERIFY(!in(drawer, "tokenField")->isVisible());
    in<QLineEdit>(drawer, "usernameField")->setText(QStringLiteral("elastic"));
    in<QLineEdit>(drawer, "passwordField")->setText(QStringLiteral("hidden-password"));

    f.chooseAuth(conn, QStringLiteral("bearer"));
    QVERIFY(in(drawer, "tokenField")->isVisible());
    QVERIFY(!in(drawer, "usernameField")->isVisible());
    f.chooseAuth(conn, QStringLiteral("apikey"));
    QVERIFY(in(drawer, "apiKeyField")->isVisible());
    QVERIFY(!in(drawer, "tokenField")->isVisible());
    auto* apiKey = in<QLineEdit>(drawer, "apiKeyField");
    QCOMPARE(apiKey->echoMode(), QLineEdit::Password);
    QCOMPARE(apiKey->contextMenuPolicy(), Qt::NoContextMenu);
    const std::string key = "dmFybmVsOmZvcm0tdGVzdC1rZXk=";
    apiKey->setText(qt(key));

    // The test sends the form as it stands: the key, never the hidden password.
    QSignalSpy tested(conn, &Conn::testFinished);
    QTest::mouseClick(in(drawer, "testButton"), Qt::LeftButton);
    QVERIFY(tested.wait(5000));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("连接成功")));
    QCOMPARE(f.cluster.lastRequest()->header("Authorization"), "ApiKey " + key);

    QVERIFY(f.save(conn));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("保存成功")));
    const Connect stored = f.appConfig->GetConfig().connects.at(0);
    QCOMPARE(stored.authType, std::string("apikey"));
    QCOMPARE(stored.apiKey, key);
    QVERIFY(stored.username.empty());
    QVERIFY(stored.password.empty());
    const std::string file = f.settingsText();
    QVERIFY(file.find(key) == std::string::npos);
    QVERIFY(file.find("hidden-password") == std::string::npos);

    // Editing it again shows the kind chosen and the key masked.
    QTRY_COMPARE(conn->cards().size(), 1);
    QTest::mouseClick(in(conn->cards().front(), "editButton"), Qt::LeftButton);
    QCOMPARE(in<QComboBox>(drawer, "authTypeSelect")->currentData().toString(), QStringLiteral("apikey"));
    QCOMPARE(apiKey->text(), qt(key));
    QCOMPARE(apiKey->echoMode(), QLineEdit::Password);
}

void ConnectionFormTest::badFieldsBlockSavingAndSayWhy_data() {
    QTest::addColumn<QString>("auth");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("says");
    const QString cert = qt(client().certificatePem());
    const QString otherKey = qt(TestCertificate::clientSignedBy(authority(), "other").privateKeyPem());
    QTest::newRow("API key missing") << "apikey"
                                     << ""
                                     << ""
                                     << "apiKeyMessage"
                                     << "请输入 API Key";
    QTest::newRow("token missing") << "bearer"
                                   << ""
                                   << ""
                                   << "tokenMessage"
                                   << "请输入 Bearer 令牌";
    QTest::newRow("fingerprint too short") << ""
                                           << "caFingerprintField"
                                           << "AB:CD:EF"
                                           << "caFingerprintMessage"
                                           << "64 位";
    QTest::newRow("fingerprint not hex")
        << ""
        << "caFingerprintField" << QString(64, QLatin1Char('z')) << "caFingerprintMessage"
        << "十六进制";
    QTest::newRow("fingerprint odd groups") << ""
                                            << "caFingerprintField"
                                            << "ABC:DEF"
                                            << "caFingerprintMessage"
                                            << "冒号";
    QTest::newRow("CA not PEM") << ""
                                << "caCertField"
                                << "not a certificate"
                                << "caCertMessage"
                                << "CA 证书";
    QTest::newRow("client certificate not PEM")
        << ""
        << "clientCertField"
        << "-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----"
        << "clientCertMessage"
        << "客户端证书";
    QTest::newRow("key encrypted")
        << ""
        << "clientKeyField"
        << "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----"
        << "clientKeyMessage"
        << "加密";
    QTest::newRow("certificate without key") << ""
                                             << "clientCertField" << cert << "clientKeyMessage"
                                             << "私钥";
    QTest::newRow("key without certificate") << ""
                                             << "clientKeyField" << otherKey << "clientCertMessage"
                                             << "客户端证书";
    QTest::newRow("colour by name") << ""
                                    << "colorField"
                                    << "red"
                                    << "colorMessage"
                                    << "#rrggbb";
}

void ConnectionFormTest::badFieldsBlockSavingAndSayWhy() {
    QFETCH(QString, auth);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, says);
    if (!refusals_) {
        refusals_ = std::make_unique<FormFixture>();
    }
    FormFixture& f = *refusals_;
    Conn* conn = f.openNew();
    QVERIFY(conn != nullptr);
    f.chooseAuth(conn, auth);
    if (QWidget* edited = field.isEmpty() ? nullptr : in(conn->drawer(), field.toLatin1().constData())) {
        if (auto* line = qobject_cast<QLineEdit*>(edited)) {
            line->setText(text);
        } else {
            qobject_cast<QPlainTextEdit*>(edited)->setPlainText(text);
        }
    }
    QVERIFY(f.saveIsRefused(conn));
    QVERIFY(hasToast(
        conn, auth.isEmpty() ? QStringLiteral("请更正标红的字段") : QStringLiteral("请填写所有必填字段")));
    auto* shown = in<QLabel>(conn->drawer(), message.toLatin1().constData());
    QVERIFY(shown->isVisible());
    QVERIFY2(shown->text().contains(says), qPrintable(shown->text()));
    QVERIFY(conn->drawer()->isOpen());
    QVERIFY(f.appConfig->GetConfig().connects.empty());
    // The test button is held to the same checks: no test is started.
    QSignalSpy tested(conn, &Conn::testFinished);
    QTest::mouseClick(in(conn->drawer(), "testButton"), Qt::LeftButton);
    QVERIFY(!in(conn->drawer(), "testButton")->property("busy").toBool());
    QVERIFY(tested.isEmpty());
    conn->drawer()->closeDrawer();
}

void ConnectionFormTest::goodTlsFieldsAreSaved() {
    FormFixture f;
    Conn* conn = f.openNew();
    QVERIFY(conn != nullptr);
    Drawer* drawer = conn->drawer();
    const std::string colons = [] {
        std::string hex = authority().sha256(), out;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            out += (i == 0 ? "" : ":") + hex.substr(i, 2);
        }
        return out;
    }();
    in<QLineEdit>(drawer, "caFingerprintField")->setText(qt(colons).toUpper());
    in<QPlainTextEdit>(drawer, "clientCertField")->setPlainText(qt(client().certificatePem()));
    in<QPlainTextEdit>(drawer, "clientKeyField")->setPlainText(qt(client().privateKeyPem()));
    QTest::mouseClick(in(drawer, "readOnlySwitch"), Qt::LeftButton);
    QTest::mouseClick(drawer->findChildren<QPushButton*>(QStringLiteral("colorSwatch")).front(),
                      Qt::LeftButton);
    QVERIFY(f.save(conn));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("保存成功")));

    const Connect stored = f.appConfig->GetConfig().connects.at(0);
    QCOMPARE(QString::fromStdString(stored.caFingerprint).toLower(), qt(colons));
    QCOMPARE(qt(stored.clientKey).trimmed(), qt(client().privateKeyPem()).trimmed());
    QVERIFY(stored.readOnly);
    QCOMPARE(stored.color, std::string("#e53935"));
    QVERIFY(f.settingsText().find("PRIVATE KEY") == std::string::npos);

    // A saved key is never put back in view; saving untouched keeps it.
    QTRY_COMPARE(conn->cards().size(), 1);
    QTest::mouseClick(in(conn->cards().front(), "editButton"), Qt::LeftButton);
    QVERIFY(in<QPlainTextEdit>(drawer, "clientKeyField")->toPlainText().isEmpty());
    QVERIFY(in(drawer, "clearClientKeyButton")->isVisible());
    QVERIFY(f.save(conn));
    QTRY_COMPARE(qt(f.appConfig->GetConfig().connects.at(0).clientKey).trimmed(),
                 qt(client().privateKeyPem()).trimmed());

    // A key that belongs to another certificate is refused.
    QTRY_COMPARE(conn->cards().size(), 1);
    QTest::mouseClick(in(conn->cards().front(), "editButton"), Qt::LeftButton);
    in<QPlainTextEdit>(drawer, "clientKeyField")
        ->setPlainText(qt(TestCertificate::clientSignedBy(authority(), "other").privateKeyPem()));
    QVERIFY(f.saveIsRefused(conn));
    QVERIFY(in<QLabel>(drawer, "clientKeyMessage")->text().contains(QStringLiteral("不匹配")));
}

void ConnectionFormTest::keyFromAFileIsHeldUnseen() {
    FormFixture f;
    const QString keyFile = qt(f.home.path()) + QStringLiteral("/client.key");
    const QString certFile = qt(f.home.path()) + QStringLiteral("/client.pem");
    for (const auto& [path, text] :
         {std::pair{keyFile, client().privateKeyPem()}, std::pair{certFile, client().certificatePem()}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    auto chosen = std::make_shared<std::string>();
    auto context = std::make_shared<AppContext>();
    context->openFileDialog = [chosen](const OpenDialogOptions&) { return OpenDialogResult{*chosen, {}}; };
    f.appConfig->Start(context);

    Conn* conn = f.openNew();
    QVERIFY(conn != nullptr);
    Drawer* drawer = conn->drawer();
    auto* form = in<ConnectionForm>(drawer, "connectionForm");
    QSignalSpy loaded(form, &ConnectionForm::fileLoaded);
    *chosen = keyFile.toStdString();
    QTest::mouseClick(in(drawer, "loadClientKeyButton"), Qt::LeftButton);
    QVERIFY(loaded.wait(3000));
    auto* keyField = in<QPlainTextEdit>(drawer, "clientKeyField");
    QVERIFY(keyField->toPlainText().isEmpty());
    QVERIFY(keyField->placeholderText().contains(QStringLiteral("client.key")));
    *chosen = certFile.toStdString();
    QTest::mouseClick(in(drawer, "loadClientCertButton"), Qt::LeftButton);
    QVERIFY(loaded.wait(3000));
    QCOMPARE(in<QPlainTextEdit>(drawer, "clientCertField")->toPlainText(),
             qt(client().certificatePem()).trimmed());

    // A file that is not a key is named and changes nothing.
    *chosen = certFile.toStdString();
    QTest::mouseClick(in(drawer, "loadClientKeyButton"), Qt::LeftButton);
    QVERIFY(loaded.wait(3000));
    const auto refusedToast = [conn] {
        const QStringList texts = varnel::test::toastTexts(conn);
        return std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.startsWith(QStringLiteral("无法载入 client.pem"));
        });
    };
    QTRY_VERIFY(refusedToast());
    QVERIFY(keyField->placeholderText().contains(QStringLiteral("client.key")));

    QVERIFY(f.save(conn));
    QTRY_VERIFY(hasToast(conn, QStringLiteral("保存成功")));
    QCOMPARE(qt(f.appConfig->GetConfig().connects.at(0).clientKey), qt(client().privateKeyPem()).trimmed());
    QVERIFY(f.settingsText().find("PRIVATE KEY") == std::string::npos);
}

int main(int argc, char** argv) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    ConnectionFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ConnectionFormTest.moc"
