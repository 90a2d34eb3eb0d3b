#include "frontend/views/connections/ConnectionForm.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "frontend/shell/Theme.h"
#include "frontend/widgets/Switch.h"

namespace varnel::frontend {

namespace {

QLineEdit* lineField(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setMinimumHeight(32);
    return field;
}

QLabel* messageLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* message = new QLabel(text, parent);
    message->setObjectName(name);
    message->hide();
    return message;
}

}  // namespace

ConnectionForm::ConnectionForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connectionForm"));
    name_ = lineField(QStringLiteral("nameField"), QStringLiteral("输入节点名称"), this);
    host_ = lineField(QStringLiteral("hostField"), QStringLiteral("输入协议://主机:端口"), this);
    username_ = lineField(QStringLiteral("usernameField"), QStringLiteral("输入用户名"), this);
    password_ = lineField(QStringLiteral("passwordField"), QStringLiteral("输入密码"), this);
    // Password mode also refuses copying and dragging the text out.
    password_->setEchoMode(QLineEdit::Password);
    password_->setContextMenuPolicy(Qt::NoContextMenu);
    useSSL_ = new Switch(this);
    useSSL_->setObjectName(QStringLiteral("useSSLSwitch"));
    skipSSLVerify_ = new Switch(this);
    skipSSLVerify_->setObjectName(QStringLiteral("skipSSLVerifySwitch"));
    caCert_ = new QPlainTextEdit(this);
    caCert_->setObjectName(QStringLiteral("caCertField"));
    caCert_->setPlaceholderText(QStringLiteral("输入 CA 证书内容"));
    caCert_->setTabChangesFocus(true);
    caCert_->setMinimumHeight(120);
    nameMessage_ = messageLabel(QStringLiteral("nameMessage"), QStringLiteral("请输入昵称"), this);
    hostMessage_ = messageLabel(QStringLiteral("hostMessage"), QStringLiteral("请输入主机地址"), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto addField = [&](const QString& label, QWidget* field, QLabel* message) {
        auto* title = new QLabel(label, this);
        labels_.append(title);
        layout->addWidget(title);
        layout->addSpacing(6);
        layout->addWidget(field, 0,
                          field == useSSL_ || field == skipSSLVerify_ ? Qt::AlignLeft : Qt::Alignment());
        if (message != nullptr) {
            layout->addSpacing(2);
            layout->addWidget(message);
        }
        layout->addSpacing(18);
    };
    addField(QStringLiteral("昵称"), name_, nameMessage_);
    addField(QStringLiteral("协议://主机:端口"), host_, hostMessage_);
    addField(QStringLiteral("用户名"), username_, nullptr);
    addField(QStringLiteral("密码"), password_, nullptr);
    addField(QStringLiteral("使用 SSL"), useSSL_, nullptr);
    addField(QStringLiteral("跳过 SSL 验证"), skipSSLVerify_, nullptr);
    addField(QStringLiteral("CA 证书"), caCert_, nullptr);
    layout->addStretch(1);

    name_->installEventFilter(this);
    host_->installEventFilter(this);
    connect(&Theme::instance(), &Theme::changed, this, &ConnectionForm::restyle);
    restyle();
}

void ConnectionForm::setRecord(const Connect& record) {
    id_ = record.id;
    name_->setText(QString::fromStdString(record.name));
    host_->setText(QString::fromStdString(record.host));
    username_->setText(QString::fromStdString(record.username));
    password_->setText(QString::fromStdString(record.password));
    secretUnavailable_ = record.secretUnavailable;
    password_->setPlaceholderText(secretUnavailable_ ? QStringLiteral("密码暂时无法读取，留空则保持不变")
                                                     : QStringLiteral("输入密码"));
    useSSL_->setChecked(record.useSSL);
    skipSSLVerify_->setChecked(record.skipSSLVerify);
    caCert_->setPlainText(QString::fromStdString(record.caCert));
    nameMessage_->hide();
    hostMessage_->hide();
}

Connect ConnectionForm::record() const {
    Connect record;
    record.id = id_;
    record.name = name_->text().toStdString();
    record.host = host_->text().toStdString();
    record.username = username_->text().toStdString();
    record.password = password_->text().toStdString();
    record.secretUnavailable = secretUnavailable_ && record.password.empty();
    record.useSSL = useSSL_->isChecked();
    record.skipSSLVerify = skipSSLVerify_->isChecked();
    record.caCert = caCert_->toPlainText().toStdString();
    return record;
}

bool ConnectionForm::validate() {
    const bool nameFilled = checkRequired(name_, nameMessage_);
    const bool hostFilled = checkRequired(host_, hostMessage_);
    return nameFilled && hostFilled;
}

bool ConnectionForm::checkRequired(QLineEdit* field, QLabel* message) {
    const bool filled = !field->text().isEmpty();
    message->setVisible(!filled);
    field->setProperty("invalid", !filled);
    restyle();
    return filled;
}

bool ConnectionForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == name_) {
            checkRequired(name_, nameMessage_);
        } else if (watched == host_) {
            checkRequired(host_, hostMessage_);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectionForm::restyle() {
    const Palette& p = Theme::instance().palette();
    for (QLabel* label : labels_) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    }
    for (QLabel* message : {nameMessage_, hostMessage_}) {
        message->setStyleSheet(QStringLiteral("color: %1;").arg(p.error.name()));
    }
    for (QLineEdit* field : {name_, host_}) {
        field->setStyleSheet(field->property("invalid").toBool()
                                 ? QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(p.error.name())
                                 : QString());
    }
}

}  // namespace varnel::frontend
