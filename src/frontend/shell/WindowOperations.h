#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace varnel::frontend {

// What the views may do to the main window and the desktop. One seam, so tests replace it
// and nothing in them moves a real window or opens a browser.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    virtual void setSize(int width, int height) = 0;
    virtual void maximise() = 0;
    virtual void restore() = 0;
    virtual void minimise() = 0;
    virtual void quit() = 0;
    // In the default browser; only http and https links are opened.
    virtual void openUrl(const QString& url) = 0;
};

// The real operations on one window.
class DesktopWindowOperations : public WindowOperations {
public:
    explicit DesktopWindowOperations(QWidget* window);

    void setSize(int width, int height) override;
    void maximise() override;
    void restore() override;
    void minimise() override;
    void quit() override;
    void openUrl(const QString& url) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace varnel::frontend
