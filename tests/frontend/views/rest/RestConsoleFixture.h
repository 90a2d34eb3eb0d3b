#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FakeCluster.h"
#include "TempHome.h"
#include "backend/bridge/AsyncRunner.h"
#include "backend/types/Config.h"
#include "backend/types/History.h"
#include "frontend/shell/EventBus.h"

namespace varnel::frontend {
class CodeEditor;
class HistoryDrawer;
class RestView;
}  // namespace varnel::frontend

namespace varnel::test {

// The stand-in cluster, the real services behind the real bridge, and the event bus: shared
// by the tests of one run.
struct ConsoleWorld {
    ConsoleWorld();
    ~ConsoleWorld();

    // Runs one operation through the bridge and waits for its reply.
    bridge::Reply call(const std::string& group, const std::string& service, const std::string& operation,
                       nlohmann::json args = nlohmann::json::array());
    void saveHistory(const std::vector<History>& entries);
    std::vector<History> storedHistory();
    // Makes the stand-in current and announces it, as the connections view does.
    void selectCluster(const std::string& username = {}, const std::string& password = {});

    fakecluster::FakeCluster cluster;
    std::shared_ptr<const bridge::Registry> registry;
    std::unique_ptr<bridge::AsyncRunner> runner;
    frontend::EventBus bus;
    Connect current;
};

// One console in a window of the program's default size.
struct ConsoleWindow {
    explicit ConsoleWindow(ConsoleWorld& world);

    template <class T>
    T* child(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // Saves the window, with the completion list and the bubble floating over it, as a screenshot.
    QString screenshot(const QString& name) const;
    static QString screenshot(QWidget* window, const QString& name);

    std::unique_ptr<QWidget> window;
    frontend::RestView* view;
};

// The world of the running test executable.
ConsoleWorld& world();
void setWorld(ConsoleWorld* world);

// What one test function lives in: a fresh home (settings, history, known indexes, downloads),
// no faults, the light window theme and the stand-in selected.
struct ConsoleSession {
    explicit ConsoleSession(ConsoleWorld& world);
    ~ConsoleSession();
    TempHome home;
};

History entry(std::int64_t time, const char* method, const char* path, const char* dsl = "");
QStringList strings(std::initializer_list<const char*> texts);

// Sets method, path and body, clicks "Send" and waits for the reply and the history save.
void sendRequest(ConsoleWindow& console, const QString& method, const QString& path,
                 const QString& body = {});
// Opens the history drawer and waits until it has slid in.
void openHistory(ConsoleWindow& console);
// Moves the pointer onto the widget from elsewhere, so the widget sees it enter.
void hover(QWidget* widget);

// The completion list on show as "word/category" ("word" without a category); empty when hidden.
QStringList offered(frontend::CodeEditor* editor);
QStringList toastTexts(QWidget* window);
QStringList rowPaths(frontend::HistoryDrawer* drawer);

}  // namespace varnel::test
