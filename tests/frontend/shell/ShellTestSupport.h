#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <string>

#include "frontend/shell/WindowOperations.h"

namespace varnel::bridge {
class Registry;
}

namespace varnel::test {

// A fresh HOME and working directory for the life of the object.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    QString path() const { return dir_.path(); }
    QString settingsFolder() const { return dir_.path() + QStringLiteral("/.varnel"); }
    void writeSettings(const QString& yaml) const;

private:
    QTemporaryDir dir_;
    QByteArray previousHome_;
    QString previousCwd_;
};

// Records what the views asked of the window instead of doing it.
class RecordingWindowOperations : public frontend::WindowOperations {
public:
    explicit RecordingWindowOperations(QStringList* log) : log_(log) {}
    void setSize(int width, int height) override {
        log_->append(QStringLiteral("setSize %1x%2").arg(width).arg(height));
    }
    void maximise() override { log_->append(QStringLiteral("maximise")); }
    void restore() override { log_->append(QStringLiteral("restore")); }
    void minimise() override { log_->append(QStringLiteral("minimise")); }
    void quit() override { log_->append(QStringLiteral("quit")); }
    void openUrl(const QString& url) override { log_->append(QStringLiteral("open ") + url); }

private:
    QStringList* log_;
};

// AppConfig on an in-memory credential store and Update asking `releaseApiBase`.
std::shared_ptr<const bridge::Registry> shellRegistry(const std::string& releaseApiBase);

template <class T>
QList<T*> cardsOf(QWidget* window) {
    QList<T*> live;
    for (T* card : window->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (card->isVisible()) {
            live.append(card);
        }
    }
    return live;
}

}  // namespace varnel::test
