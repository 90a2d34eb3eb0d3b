#include "RestConsoleFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "Screenshots.h"
#include "backend/bridge/Operations.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "backend/service/ESService.h"
#include "frontend/helpers/Download.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/ViewContext.h"
#include "frontend/views/indexes/KnownIndexes.h"
#include "frontend/views/rest/HistoryDrawer.h"
#include "frontend/views/rest/RestHistory.h"
#include "frontend/views/rest/RestView.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/code/CodeEditor.h"
#include "frontend/widgets/code/CompletionPopup.h"
#include "frontend/widgets/code/JsonEditor.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::test {

namespace {

ConsoleWorld*& currentWorld() {
    static ConsoleWorld* world = nullptr;
    return world;
}

}  // namespace

ConsoleWorld& world() {
    return *currentWorld();
}

void setWorld(ConsoleWorld* world) {
    currentWorld() = world;
}

ConsoleSession::ConsoleSession(ConsoleWorld& world) {
    frontend::KnownIndexes::setStoreFile(QString::fromStdString(home.file("ui-store.ini")));
    frontend::setDownloadsFolder(QString::fromStdString(home.file("Downloads")));
    frontend::Theme::instance().setName(frontend::ThemeName::Light);
    world.cluster.clearFaults();
    world.selectCluster();
}

ConsoleSession::~ConsoleSession() {
    frontend::ToolTip::hideTip();
    frontend::setDownloadsFolder({});
    frontend::KnownIndexes::setStoreFile({});
}

ConsoleWorld::ConsoleWorld() {
    cluster.seedDemo();
    cluster.start();
    bridge::Services services;
    services.appConfig = std::make_shared<AppConfig>(std::make_shared<MemoryCredentialStore>());
    services.esService = NewESService();
    registry = bridge::makeRegistry(services);
    runner = std::make_unique<bridge::AsyncRunner>(registry);
}

ConsoleWorld::~ConsoleWorld() {
    cluster.stop();
}

bridge::Reply ConsoleWorld::call(const std::string& group, const std::string& service,
                                 const std::string& operation, nlohmann::json args) {
    QObject context;
    QEventLoop loop;
    bridge::Reply out;
    out.error = "no reply";
    runner->call(group, service, operation, std::move(args), &context, [&](const bridge::Reply& reply) {
        out = reply;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return out;
}

void ConsoleWorld::saveHistory(const std::vector<History>& entries) {
    const bridge::Reply reply = call("config", "AppConfig", "SaveHistory", nlohmann::json::array({entries}));
    QVERIFY(reply.ok());
    QVERIFY(reply.result == nlohmann::json(""));
}

std::vector<History> ConsoleWorld::storedHistory() {
    const bridge::Reply reply = call("config", "AppConfig", "GetHistory");
    return reply.ok() ? reply.result.get<std::vector<History>>() : std::vector<History>{};
}

void ConsoleWorld::selectCluster(const std::string& username, const std::string& password) {
    current = Connect{};
    current.name = "demo";
    current.host = cluster.baseUrl();
    current.username = username;
    current.password = password;
    call("service", "ESService", "SetConnect",
         nlohmann::json::array({current.name, current.host, username, password, "", false, false}));
    bus.publishSelectNode(current);
}

ConsoleWindow::ConsoleWindow(ConsoleWorld& world) : window(std::make_unique<QWidget>()) {
    window->resize(1600, 870);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(16, 0, 16, 0);
    view =
        new frontend::RestView(frontend::ViewContext{world.runner.get(), &world.bus, nullptr}, window.get());
    layout->addWidget(view);
    window->show();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get())) {
        qWarning("console window did not become active");
    }
}

QString ConsoleWindow::screenshot(const QString& name) const {
    return screenshot(window.get(), name);
}

QString ConsoleWindow::screenshot(QWidget* window, const QString& name) {
    QPixmap picture = window->grab();
    // The completion list and the bubble are windows of their own: paint them where they float.
    QList<QWidget*> floating;
    for (auto* editor : window->findChildren<frontend::CodeEditor*>()) {
        if (editor->isCompletionVisible()) {
            floating.append(editor->completionPopup());
        }
    }
    if (frontend::ToolTip* tip = frontend::ToolTip::current()) {
        floating.append(tip);
    }
    QPainter painter(&picture);
    for (QWidget* widget : floating) {
        painter.drawPixmap(window->mapFromGlobal(widget->geometry().topLeft()), widget->grab());
    }
    painter.end();
    return saveScreenshot(picture, name);
}

History entry(std::int64_t time, const char* method, const char* path, const char* dsl) {
    History h;
    h.time = time;
    h.method = method;
    h.path = path;
    h.dsl = dsl;
    return h;
}

QStringList strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts) {
        list.append(QString::fromUtf8(text));
    }
    return list;
}

void sendRequest(ConsoleWindow& console, const QString& method, const QString& path, const QString& body) {
    console.child<QComboBox>("methodSelect")->setCurrentText(method);
    console.child<frontend::CodeEditor>("pathEditor")->setText(path);
    console.child<frontend::JsonEditor>("bodyEditor")->setText(body);
    QTest::mouseClick(console.child<frontend::BusyButton>("sendButton"), Qt::LeftButton);
    QVERIFY(console.view->isSending());
    QTRY_VERIFY(!console.view->isSending());
    QTRY_VERIFY(!console.view->history()->isSaving());
}

void openHistory(ConsoleWindow& console) {
    QTest::mouseClick(console.child<frontend::BusyButton>("historyButton"), Qt::LeftButton);
    auto* drawer = console.window->findChild<frontend::HistoryDrawer*>();
    QVERIFY(drawer->isOpen());
    QTRY_COMPARE(drawer->panel()->geometry().right(), console.window->width() - 1);
}

void hover(QWidget* widget) {
    QTest::mouseMove(widget->window(), QPoint(1, 1));
    QTest::mouseMove(widget);
}

QStringList offered(frontend::CodeEditor* editor) {
    QStringList words;
    if (editor->isCompletionVisible()) {
        for (const frontend::Completion& c : editor->completionPopup()->entries()) {
            words.append(c.word + (c.category.isEmpty() ? QString() : QLatin1Char('/') + c.category));
        }
    }
    return words;
}

QStringList toastTexts(QWidget* window) {
    QStringList texts;
    for (auto* toast : window->findChildren<frontend::ToastMessage*>()) {
        texts.append(toast->text());
    }
    return texts;
}

QStringList rowPaths(frontend::HistoryDrawer* drawer) {
    QStringList paths;
    for (frontend::HistoryRow* row : drawer->rows()) {
        paths.append(QString::fromStdString(row->entry().path));
    }
    return paths;
}

}  // namespace varnel::test
