#pragma once

#include <QFrame>

#include "backend/types/Config.h"

class QLabel;
class QPushButton;

namespace varnel::frontend {

class PopConfirm;

// One saved connection: its name, "编辑" and "删除" at the right of the title, and its host.
// A protected connection shows a lock before its name; a connection with a colour has a
// stripe of it at its left edge (and the lock in it). Once selected, the cluster's
// distribution and version show below the host. A click anywhere on the card but its buttons
// selects it; the secrets and the TLS choices are never shown.
//
// Object names: "connectionCard", "cardTitle", "cardLock", "cardHost", "cardVersion",
// "editButton", "deleteButton".
class ConnectionCard : public QFrame {
    Q_OBJECT

public:
    ConnectionCard(Connect record, QWidget* parent = nullptr);

    const Connect& connection() const { return connect_; }
    PopConfirm* deleteConfirmation() const { return confirmDelete_; }
    // "Elasticsearch 8.15.0" and the like; empty hides the line.
    void setServerText(const QString& text);

Q_SIGNALS:
    void selectRequested(const varnel::Connect& connect);
    void editRequested(const varnel::Connect& connect);
    void deleteConfirmed(const varnel::Connect& connect);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle();

    Connect connect_;
    QLabel* title_;
    QLabel* lock_;
    QLabel* version_;
    QLabel* hostLabel_;
    QLabel* host_;
    QPushButton* edit_;
    QPushButton* delete_;
    PopConfirm* confirmDelete_;
    bool hovered_ = false;
    bool pressed_ = false;
};

}  // namespace varnel::frontend
