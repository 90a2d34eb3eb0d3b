#pragma once

#include <QFrame>

#include "backend/types/Config.h"

class QLabel;
class QPushButton;

namespace varnel::frontend {

class PopConfirm;

// One saved connection: its name, "编辑" and "删除" at the right of the title, and its host.
// A click anywhere on the card but its buttons selects it; the password and the TLS choices
// are never shown.
//
// Object names: "connectionCard", "cardTitle", "cardHost", "editButton", "deleteButton".
class ConnectionCard : public QFrame {
    Q_OBJECT

public:
    ConnectionCard(Connect record, QWidget* parent = nullptr);

    const Connect& connection() const { return connect_; }
    PopConfirm* deleteConfirmation() const { return confirmDelete_; }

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
    QLabel* hostLabel_;
    QLabel* host_;
    QPushButton* edit_;
    QPushButton* delete_;
    PopConfirm* confirmDelete_;
    bool hovered_ = false;
    bool pressed_ = false;
};

}  // namespace varnel::frontend
