#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "frontend/widgets/feedback/Toast.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace varnel::frontend {

class Notification;
class WrappedText;

struct NotificationAction {
    QString text;
    bool primary = false;
    // Runs on click; the notification stays open unless the action closes it.
    std::function<void(Notification&)> onClick;
};

struct NotificationOptions {
    ToastKind kind = ToastKind::Info;
    QString title;
    QString description;                // line breaks kept
    QList<NotificationAction> actions;  // right-aligned under the description
};

// A card in the bottom-right corner of the window that holds `anyWidget`; it stays until
// closed (its cross or an action). Several stack upwards, the newest lowest.
Notification* showNotification(QWidget* anyWidget, NotificationOptions options);

// One notification on screen (objectName "notification"); tests find them as children of the
// window.
class Notification : public QWidget {
    Q_OBJECT

public:
    explicit Notification(NotificationOptions options, QWidget* parent = nullptr);

    ToastKind kind() const;
    QString title() const;
    QString description() const;
    QList<QPushButton*> actionButtons() const;

    // Removes the card.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    NotificationOptions options_;
    QLabel* icon_;
    QLabel* title_;
    WrappedText* description_;
    QToolButton* close_;
    QList<QPushButton*> actionButtons_;
};

}  // namespace varnel::frontend
