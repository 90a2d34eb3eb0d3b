#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "frontend/shell/EventBus.h"
#include "frontend/shell/ViewContext.h"
#include "frontend/shell/WindowOperations.h"

namespace varnel::bridge {
class AsyncRunner;
class Registry;
}  // namespace varnel::bridge

namespace varnel::frontend {

class AppShell;
class ResizeFrame;

// The one frameless window: no system title bar, a transparent background under the
// layout, resizable at its border. Its own title bar moves, minimises, maximises and closes it.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFallbackWidth = 1024;
    static constexpr int kFallbackHeight = 768;
    // The sizes the settings view offers. A stored size beyond them is clamped: a window
    // billions of pixels wide would need a backing store no machine has.
    static constexpr int kMinWidth = 800;
    static constexpr int kMaxWidth = 1920;
    static constexpr int kMinHeight = 600;
    static constexpr int kMaxHeight = 1080;

    // A stored width below 1 opens 1024 wide, a height below 1 opens 768 high; any other size
    // is brought into the settings view's range.
    MainWindow(int width, int height, std::shared_ptr<const bridge::Registry> registry,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Builds the layout with its title bar, side menu and first view.
    void loadInterface(ViewFactories views);

    // Replaces what the window operations do (tests); views keep reaching them the same way.
    void setWindowOperations(std::unique_ptr<WindowOperations> operations);
    // Asked when the window is to close; returning true would keep it open.
    void setBeforeClose(std::function<bool()> beforeClose);

    AppShell* shell() const { return shell_; }
    EventBus& bus() { return bus_; }
    bridge::AsyncRunner& runner() { return *runner_; }
    WindowOperations& windowOperations() { return forwarding_; }
    ViewContext viewContext();

Q_SIGNALS:
    // The window has been shown for the first time: the interface is up.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Forwarding : public WindowOperations {
    public:
        std::unique_ptr<WindowOperations> target;
        void setSize(int width, int height) override { target->setSize(width, height); }
        void maximise() override { target->maximise(); }
        void restore() override { target->restore(); }
        void minimise() override { target->minimise(); }
        void quit() override { target->quit(); }
        void openUrl(const QString& url) override { target->openUrl(url); }
    };

    bridge::AsyncRunner* runner_;
    EventBus bus_;
    Forwarding forwarding_;
    std::function<bool()> beforeClose_;
    AppShell* shell_ = nullptr;
    ResizeFrame* resizeFrame_ = nullptr;
    bool shown_ = false;
};

}  // namespace varnel::frontend
