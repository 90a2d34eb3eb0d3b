// The settings view in the real window, on the real settings store in a temporary home.
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "Screenshots.h"
#include "TempHome.h"
#include "backend/bridge/AsyncRunner.h"
#include "backend/bridge/Operations.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "backend/service/ESService.h"
#include "backend/system/Update.h"
#include "frontend/shell/AppShell.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/settings/NumberField.h"
#include "frontend/views/settings/Settings.h"
#include "frontend/widgets/Switch.h"
#include "frontend/widgets/feedback/Toast.h"

using nlohmann::json;
using namespace varnel;
using namespace varnel::frontend;

namespace {

// Window operations and theme events in the order they happened.
class RecordingWindowOperations : public WindowOperations {
public:
    explicit RecordingWindowOperations(QStringList* log) : log_(log) {}
    void setSize(int width, int height) override {
        *log_ << QStringLiteral("setSize %1x%2").arg(width).arg(height);
    }
    void maximise() override { *log_ << QStringLiteral("maximise"); }
    void restore() override { *log_ << QStringLiteral("restore"); }
    void minimise() override { *log_ << QStringLiteral("minimise"); }
    void quit() override { *log_ << QStringLiteral("quit"); }
    void openUrl(const QString& url) override { *log_ << QStringLiteral("open ") + url; }

private:
    QStringList* log_;
};

struct Bench {
    test::TempHome home;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<AppConfig> config = std::make_shared<AppConfig>(credentials);
    QStringList log;
    std::unique_ptr<MainWindow> window;
    Settings* view = nullptr;

    explicit Bench(const std::string& storedYaml = {}) {
        if (!storedYaml.empty()) {
            writeSettings(storedYaml);
        }
        // Nothing answers the release check, so the title bar gives up at once.
        auto update =
            std::make_shared<Update>(ReleaseSource{"http://127.0.0.1:9", "o", "r", std::chrono::seconds(2)});
        window = std::make_unique<MainWindow>(
            1200, 760, bridge::makeRegistry({config, update, std::make_shared<ESService>(), nullptr}));
        window->setWindowOperations(std::make_unique<RecordingWindowOperations>(&log));
        ViewFactories views;
        views[QStringLiteral("设置")] = [](const ViewContext& c, QWidget* parent) {
            return new Settings(c, parent);
        };
        window->loadInterface(std::move(views));
        QSignalSpy themeRead(window->shell(), &AppShell::storedThemeApplied);
        window->bus().onUpdateTheme(
            window.get(), [this](const QString& theme) { log << QStringLiteral("update_theme ") + theme; });
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(!themeRead.isEmpty() || themeRead.wait(5000));
    }
    std::string settingsPath() const { return home.settingsFolder() + "/config.yaml"; }
    void writeSettings(const std::string& yaml) const {
        QDir().mkpath(QString::fromStdString(home.settingsFolder()));
        test::TempHome::write(settingsPath(), yaml);
    }
    bool settingsExist() const { return QFile::exists(QString::fromStdString(settingsPath())); }

    // Opens the view from the menu and waits until it shows the stored settings.
    void open() {
        window->bus().publishMenuSelect(QStringLiteral("设置"));
        view = qobject_cast<Settings*>(window->shell()->view(QStringLiteral("设置")));
        QVERIFY(view != nullptr);
        QSignalSpy loaded(view, &Settings::formLoaded);
        QVERIFY(loaded.wait(5000));
    }
    NumberField* field(const char* name) const { return view->findChild<NumberField*>(QLatin1String(name)); }
    NumberField* width() const { return field("widthField"); }
    NumberField* height() const { return field("heightField"); }
    QComboBox* language() const { return view->findChild<QComboBox*>(QStringLiteral("languageField")); }
    Switch* theme() const { return view->findChild<Switch*>(QStringLiteral("themeSwitch")); }
    QLabel* report() const { return view->findChild<QLabel*>(QStringLiteral("processReport")); }

    void type(NumberField* target, const QString& text) const {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(target, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(target, text);
        }
    }
    void leave() const { language()->setFocus(); }
    bool save() const {
        QSignalSpy finished(view, &Settings::saveFinished);
        QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        return !finished.isEmpty() || finished.wait(5000);
    }
    QStringList toasts(ToastKind kind) const {
        QStringList texts;
        for (auto* toast : window->findChildren<ToastMessage*>()) {
            if (toast->kind() == kind) {
                texts << toast->text();
            }
        }
        return texts;
    }
    QStringList saveFailures() const { return toasts(ToastKind::Error).filter(QStringLiteral("保存失败：")); }
};

QString timeLine(const QString& report) {
    const auto match = QRegularExpression(QStringLiteral("当前时间戳: ([^\n]*)")).match(report);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstOpenWithoutSettingsShowsTheDefaults();
    void numberFieldsKeepToTheirBounds_data();
    void numberFieldsKeepToTheirBounds();
    void switchPreviewsTheThemeWithoutStoring();
    void saveResizesThemesAndStores();
    void connectionSavedElsewhereSurvivesASave();
    void readOnlySettingsFileRefusesTheSave();
    void unreadableSettingsFileIsNamedAndKeptBySaves();
    void emptiedFieldRefusesTheSave();
    void languageThisViewDoesNotOfferIsKept();
    void refreshShowsTheCurrentTime();
    void screenshots();
};

void SettingsViewTest::firstOpenWithoutSettingsShowsTheDefaults() {
    Bench bench;
    bench.window->bus().publishMenuSelect(QStringLiteral("设置"));
    bench.view = qobject_cast<Settings*>(bench.window->shell()->view(QStringLiteral("设置")));
    QVERIFY(bench.view != nullptr);
    // Until the stored settings arrive the form holds its own starting values.
    QCOMPARE(bench.width()->value(), 1248);
    QCOMPARE(bench.height()->value(), 768);
    QVERIFY(!bench.theme()->isChecked());
    QSignalSpy loaded(bench.view, &Settings::formLoaded);
    QVERIFY(loaded.wait(5000));

    QCOMPARE(bench.width()->text(), QStringLiteral("1600"));
    QCOMPARE(bench.height()->text(), QStringLiteral("870"));
    QCOMPARE(bench.language()->currentText(), QStringLiteral("中文"));
    QVERIFY(bench.theme()->isChecked());
    QCOMPARE(bench.view->currentTheme(), QStringLiteral("dark"));
    QVERIFY(!bench.settingsExist());  // reading stores nothing
}

void SettingsViewTest::numberFieldsKeepToTheirBounds_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("finish");  // a key, or 0 for leaving the field
    QTest::addColumn<QString>("shown");

    QTest::newRow("width above, left") << "widthField"
                                       << "2000" << 0 << "1920";
    QTest::newRow("height below, left") << "heightField"
                                        << "500" << 0 << "600";
    QTest::newRow("width below, Enter") << "widthField"
                                        << "5" << int(Qt::Key_Return) << "800";
    QTest::newRow("width inside, Enter") << "widthField"
                                         << "1280" << int(Qt::Key_Return) << "1280";
    QTest::newRow("width at top, arrow up") << "widthField"
                                            << "1920" << int(Qt::Key_Up) << "1920";
    QTest::newRow("height at bottom, arrow down") << "heightField"
                                                  << "600" << int(Qt::Key_Down) << "600";
    QTest::newRow("height inside, arrow up") << "heightField"
                                             << "700" << int(Qt::Key_Up) << "701";
    QTest::newRow("emptied, left") << "widthField"
                                   << "" << 0 << "";
    QTest::newRow("emptied, Enter") << "heightField"
                                    << "" << int(Qt::Key_Return) << "";
}

void SettingsViewTest::numberFieldsKeepToTheirBounds() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, finish);
    QFETCH(QString, shown);
    Bench bench;
    bench.open();
    NumberField* target = bench.field(qPrintable(field));
    const int before = target->value();

    bench.type(target, typed);
    QCOMPARE(target->text(), typed);  // typed as it is...
    bool ok = false;
    const int number = typed.toInt(&ok);
    if (!ok || number < target->minimum() || number > target->maximum()) {
        QCOMPARE(target->value(), before);  // ...but a value outside the bounds is not taken
    }
    if (finish == 0) {
        bench.leave();
    } else {
        QTest::keyClick(target, Qt::Key(finish));
    }
    QCOMPARE(target->text(), shown);
    QCOMPARE(target->hasValue(), !shown.isEmpty());
    if (!shown.isEmpty()) {
        QCOMPARE(target->value(), shown.toInt());
    }
}

void SettingsViewTest::switchPreviewsTheThemeWithoutStoring() {
    Bench bench;
    bench.open();
    QCOMPARE(Theme::instance().name(), ThemeName::Dark);

    QTest::mouseClick(bench.theme(), Qt::LeftButton);
    QCOMPARE(Theme::instance().name(), ThemeName::Light);
    QCOMPARE(bench.view->currentTheme(), QStringLiteral("light"));
    QTest::mouseClick(bench.theme(), Qt::LeftButton);
    QCOMPARE(Theme::instance().name(), ThemeName::Dark);
    QCOMPARE(bench.log,
             (QStringList{QStringLiteral("update_theme light"), QStringLiteral("update_theme dark")}));
    QVERIFY(!bench.settingsExist());
}

void SettingsViewTest::saveResizesThemesAndStores() {
    Bench bench;
    bench.open();
    bench.type(bench.width(), QStringLiteral("1280"));
    bench.type(bench.height(), QStringLiteral("720"));
    bench.language()->setCurrentIndex(bench.language()->findText(QStringLiteral("English")));
    QTest::mouseClick(bench.theme(), Qt::LeftButton);
    bench.log.clear();

    QVERIFY(bench.save());
    QCOMPARE(bench.log,
             (QStringList{QStringLiteral("setSize 1280x720"), QStringLiteral("update_theme light")}));
    QCOMPARE(bench.toasts(ToastKind::Success), QStringList{QStringLiteral("保存成功")});
    const Config stored = bench.config->GetConfig();
    QCOMPARE(stored.width, 1280);
    QCOMPARE(stored.height, 720);
    QCOMPARE(stored.language, std::string("en-US"));
    QCOMPARE(stored.theme, std::string("light"));
    // The form took the stored values again.
    QCOMPARE(bench.width()->text(), QStringLiteral("1280"));
    QCOMPARE(bench.language()->currentText(), QStringLiteral("English"));
    QVERIFY(!bench.theme()->isChecked());
}

void SettingsViewTest::connectionSavedElsewhereSurvivesASave() {
    Bench bench;
    bench.open();
    // The connections view saves a new cluster after this view has read the settings.
    Config withConnection = bench.config->GetConfig();
    Connect added;
    added.id = 7;
    added.name = "prod";
    added.host = "https://es:9200";
    added.password = "pw";
    withConnection.connects.push_back(added);
    bool saved = false;
    bench.window->runner().call("config", "AppConfig", "SaveConfig", json::array({json(withConnection)}),
                                bench.view, [&saved](const bridge::Reply&) { saved = true; });
    QTRY_VERIFY(saved);

    bench.type(bench.width(), QStringLiteral("1000"));
    QVERIFY(bench.save());
    QCOMPARE(bench.toasts(ToastKind::Success), QStringList{QStringLiteral("保存成功")});
    const Config stored = bench.config->GetConfig();
    QCOMPARE(stored.width, 1000);
    QCOMPARE(stored.connects.size(), std::size_t(1));
    QCOMPARE(stored.connects[0].name, std::string("prod"));
    QCOMPARE(stored.connects[0].password, std::string("pw"));
    QCOMPARE(bench.credentials->entries().count("7"), std::size_t(1));
}

void SettingsViewTest::readOnlySettingsFileRefusesTheSave() {
    const std::string before = "width: 1400\nheight: 900\ntheme: dark\n";
    Bench bench(before);
    QVERIFY(::chmod(bench.settingsPath().c_str(), 0444) == 0);
    bench.open();
    QCOMPARE(bench.width()->value(), 1400);
    bench.type(bench.width(), QStringLiteral("1280"));
    QTest::mouseClick(bench.theme(), Qt::LeftButton);
    bench.log.clear();

    QVERIFY(bench.save());
    const QStringList failures = bench.saveFailures();
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].startsWith(QStringLiteral("保存失败：")), qPrintable(failures[0]));
    QVERIFY2(failures[0].contains(QString::fromStdString(bench.settingsPath())), qPrintable(failures[0]));
    QVERIFY(bench.log.isEmpty());  // no resize, no theme event
    QVERIFY(bench.toasts(ToastKind::Success).isEmpty());
    QCOMPARE(bench.width()->value(), 1280);
    QCOMPARE(bench.view->currentTheme(), QStringLiteral("light"));
    QCOMPARE(test::TempHome::read(bench.settingsPath()), before);
}

// A file that cannot be read is named with its line when the view opens; saving keeps it
// beside the new one, with every connection it held.
void SettingsViewTest::unreadableSettingsFileIsNamedAndKeptBySaves() {
    const std::string broken = "width: 1400\nconnects:\n    - {id: 7, name: 'prod\n";
    Bench bench(broken);
    bench.open();
    // The release check's failure may be among the toasts.
    const QStringList errors =
        bench.toasts(ToastKind::Error).filter(QString::fromStdString(bench.settingsPath()));
    QVERIFY2(errors.size() == 1, qPrintable(bench.toasts(ToastKind::Error).join(QStringLiteral(" | "))));
    QVERIFY2(errors[0].contains(QStringLiteral("第 4 行")), qPrintable(errors[0]));
    QCOMPARE(bench.width()->value(), 1600);  // the defaults

    QVERIFY(bench.save());
    QCOMPARE(bench.toasts(ToastKind::Success).size(), 1);
    const QStringList kept = QDir(QString::fromStdString(bench.home.settingsFolder()))
                                 .entryList({QStringLiteral("config.yaml.unreadable-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(test::TempHome::read(bench.home.settingsFolder() + "/" + kept.front().toStdString()), broken);
}

void SettingsViewTest::emptiedFieldRefusesTheSave() {
    Bench bench;
    bench.open();
    bench.type(bench.height(), QString());
    bench.leave();

    QTest::mouseClick(bench.view->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    QCOMPARE(bench.saveFailures(), QStringList{QStringLiteral("保存失败：窗口高度不能为空")});
    QTest::qWait(200);
    QVERIFY(bench.log.isEmpty());
    QVERIFY(!bench.settingsExist());
}

void SettingsViewTest::languageThisViewDoesNotOfferIsKept() {
    Bench bench("language: fr-FR\ntheme: light\n");
    bench.open();
    QCOMPARE(bench.language()->currentText(), QStringLiteral("fr-FR"));
    QVERIFY(!bench.theme()->isChecked());
    QVERIFY(bench.save());
    QCOMPARE(bench.config->GetConfig().language, std::string("fr-FR"));
    QCOMPARE(bench.language()->count(), 3);  // the re-read adds no second copy
}

void SettingsViewTest::refreshShowsTheCurrentTime() {
    Bench bench;
    bench.open();
    QTRY_VERIFY(!timeLine(bench.report()->text()).isEmpty());
    const QString first = timeLine(bench.report()->text());
    QVERIFY(bench.report()->text().startsWith(QStringLiteral("基本信息:\n")));
    QTest::qWait(1100);

    QSignalSpy loaded(bench.view, &Settings::reportLoaded);
    QTest::mouseClick(bench.view->findChild<QPushButton*>(QStringLiteral("reportRefreshButton")),
                      Qt::LeftButton);
    QVERIFY(loaded.wait(5000));
    const QString second = timeLine(bench.report()->text());
    QVERIFY(!second.isEmpty());
    QVERIFY2(second != first, qPrintable(first + QStringLiteral(" / ") + second));
}

void SettingsViewTest::screenshots() {
    VARNEL_SCREENSHOTS_ONLY();
    Bench bench;
    bench.open();
    QTRY_VERIFY(!bench.report()->text().isEmpty());
    for (int flip = 0; flip < 2; ++flip) {
        QTest::qWait(50);
        const QString name = Theme::settingName(Theme::instance().name());
        test::saveScreenshot(bench.window.get(), QStringLiteral("settings-") + name);
        QTest::mouseClick(bench.theme(), Qt::LeftButton);
    }
}

QTEST_MAIN(SettingsViewTest)
#include "SettingsViewTest.moc"
