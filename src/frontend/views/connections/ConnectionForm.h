#pragma once

#include <QWidget>

#include "backend/types/Config.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

class Switch;

// The drawer's form: the fields of a connection with their labels above them. The nickname and
// the host are required (spaces count as filled); each is checked when it loses focus and on
// validate(), and shows its message under itself while it fails. The authentication choice
// shows the fields of the chosen kind only, and the record keeps only that kind's secrets.
// Certificates, the private key, the CA fingerprint and the colour are checked for syntax on
// validate(). Passwords, API keys and tokens are masked and can never be revealed or copied
// out; a saved private key, or one loaded from a file, is never shown: its field stays empty
// and saving keeps it until a new key is pasted or it is cleared.
//
// Object names: "nameField", "hostField", "authTypeSelect", "usernameField", "passwordField",
// "apiKeyField", "tokenField", "useSSLSwitch", "skipSSLVerifySwitch", "caCertField",
// "caFingerprintField", "clientCertField", "clientKeyField", "loadClientCertButton",
// "loadClientKeyButton", "clearClientKeyButton", "readOnlySwitch", "colorField", "colorSwatch"
// (one per preset, property "color"), and the messages "nameMessage", "hostMessage",
// "apiKeyMessage", "tokenMessage", "caCertMessage", "caFingerprintMessage",
// "clientCertMessage", "clientKeyMessage", "colorMessage".
class ConnectionForm : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionForm(bridge::AsyncRunner* runner, QWidget* parent = nullptr);

    // The working copy: the fields as edited, the id of the record it started from. A record
    // whose secrets could not be read stays marked so while its secret fields are left empty,
    // so saving it keeps the stored secrets.
    void setRecord(const Connect& record);
    Connect record() const;

    // Checks every field and shows the messages of those that fail; true when none does.
    bool validate();
    // After validate(): whether a required field (nickname, host, API key, token) was empty.
    bool missesRequired() const { return missesRequired_; }

Q_SIGNALS:
    void fileLoaded();  // a certificate or key file was read, or its failure shown

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString authType() const;
    void showAuthFields();
    void loadFromFile(bool key);
    void setLoadedKey(const std::string& key, const QString& origin);
    void clearKey();
    bool check(QWidget* field, QLabel* message, const QString& problem);
    bool checkRequired(QLineEdit* field, QLabel* message);
    void restyle();

    bridge::AsyncRunner* runner_;
    std::int64_t id_ = 0;
    bool secretUnavailable_ = false;
    bool missesRequired_ = false;
    // The private key the form holds without showing it: the saved one or one read from a file.
    std::string heldClientKey_;
    QLineEdit* name_;
    QLineEdit* host_;
    QComboBox* authType_;
    QWidget* basicFields_;
    QWidget* apiKeyFields_;
    QWidget* tokenFields_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLineEdit* apiKey_;
    QLineEdit* token_;
    Switch* useSSL_;
    Switch* skipSSLVerify_;
    QPlainTextEdit* caCert_;
    QLineEdit* caFingerprint_;
    QPlainTextEdit* clientCert_;
    QPlainTextEdit* clientKey_;
    QPushButton* loadClientCert_;
    QPushButton* loadClientKey_;
    QPushButton* clearClientKey_;
    Switch* readOnly_;
    QLineEdit* colour_;
    QList<QPushButton*> swatches_;
    QLabel* nameMessage_;
    QLabel* hostMessage_;
    QLabel* apiKeyMessage_;
    QLabel* tokenMessage_;
    QLabel* caCertMessage_;
    QLabel* caFingerprintMessage_;
    QLabel* clientCertMessage_;
    QLabel* clientKeyMessage_;
    QLabel* colourMessage_;
    QList<QLabel*> labels_;
    QList<QLabel*> messages_;
    QList<QWidget*> checkedFields_;
};

}  // namespace varnel::frontend
