#pragma once

#include <QWidget>

#include "backend/types/Config.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace varnel::frontend {

class Switch;

// The drawer's form: the seven fields of a connection with their labels above them. The
// nickname and the host are required (spaces count as filled); each is checked when it loses
// focus and on validate(), and shows its message under itself while it fails. The password
// is masked and can never be revealed or copied out.
//
// Object names: "nameField", "hostField", "usernameField", "passwordField", "useSSLSwitch",
// "skipSSLVerifySwitch", "caCertField", "nameMessage", "hostMessage".
class ConnectionForm : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionForm(QWidget* parent = nullptr);

    // The working copy: the fields as edited, the id of the record it started from. A record
    // whose password could not be read stays marked so while its password field is left
    // empty, so saving it keeps the stored password.
    void setRecord(const Connect& record);
    Connect record() const;

    // Checks both required fields and shows their messages; true when both are filled.
    bool validate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool checkRequired(QLineEdit* field, QLabel* message);
    void restyle();

    std::int64_t id_ = 0;
    bool secretUnavailable_ = false;
    QLineEdit* name_;
    QLineEdit* host_;
    QLineEdit* username_;
    QLineEdit* password_;
    Switch* useSSL_;
    Switch* skipSSLVerify_;
    QPlainTextEdit* caCert_;
    QLabel* nameMessage_;
    QLabel* hostMessage_;
    QList<QLabel*> labels_;
};

}  // namespace varnel::frontend
