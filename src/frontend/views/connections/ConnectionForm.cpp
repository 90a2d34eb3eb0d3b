#include "frontend/views/connections/ConnectionForm.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "backend/common/TlsText.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/widgets/Switch.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

namespace {

// A PEM chain of a few certificates is a few kilobytes; anything this large is not one.
constexpr qint64 kLargestPemFile = 1024 * 1024;

const QStringList kPresetColours{QStringLiteral("#e53935"), QStringLiteral("#fb8c00"),
                                 QStringLiteral("#fdd835"), QStringLiteral("#43a047"),
                                 QStringLiteral("#1e88e5"), QStringLiteral("#8e24aa")};

QLineEdit* lineField(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setMinimumHeight(32);
    return field;
}

// Password mode also refuses copying and dragging the text out.
QLineEdit* secretField(const QString& name, const QString& placeholder, QWidget* parent) {
    QLineEdit* field = lineField(name, placeholder, parent);
    field->setEchoMode(QLineEdit::Password);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    return field;
}

QPlainTextEdit* pemField(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setTabChangesFocus(true);
    field->setMinimumHeight(96);
    return field;
}

QLabel* messageLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* message = new QLabel(text, parent);
    message->setObjectName(name);
    message->setWordWrap(true);
    message->hide();
    return message;
}

// The checks of the PEM and fingerprint fields: empty for an empty or acceptable value, else
// the message under the field.
QString certificateProblem(const QString& pem, const QString& what) {
    if (pem.trimmed().isEmpty()) {
        return {};
    }
    const std::string problem = tlstext::checkCertificatePem(pem.toStdString());
    return problem.empty() ? QString() : what + QStringLiteral("：") + QString::fromStdString(problem);
}

QString privateKeyProblem(const QString& pem) {
    if (pem.trimmed().isEmpty()) {
        return {};
    }
    const std::string problem = tlstext::checkPrivateKeyPem(pem.toStdString());
    return problem.empty() ? QString() : QStringLiteral("客户端私钥：") + QString::fromStdString(problem);
}

QString fingerprintProblem(const QString& fingerprint) {
    if (fingerprint.trimmed().isEmpty()) {
        return {};
    }
    std::string error;
    tlstext::normalizeFingerprint(fingerprint.toStdString(), error);
    return error.empty() ? QString() : QStringLiteral("CA 指纹：") + QString::fromStdString(error);
}

QString colourProblem(const QString& colour) {
    static const QRegularExpression rgb(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return colour.isEmpty() || rgb.match(colour).hasMatch()
               ? QString()
               : QStringLiteral("颜色应为 #rrggbb 形式，例如 #e53935");
}

}  // namespace

ConnectionForm::ConnectionForm(bridge::AsyncRunner* runner, QWidget* parent)
    : QWidget(parent), runner_(runner) {
    setObjectName(QStringLiteral("connectionForm"));
    name_ = lineField(QStringLiteral("nameField"), QStringLiteral("输入节点名称"), this);
    host_ = lineField(QStringLiteral("hostField"), QStringLiteral("输入协议://主机:端口"), this);
    authType_ = new QComboBox(this);
    authType_->setObjectName(QStringLiteral("authTypeSelect"));
    authType_->addItem(QStringLiteral("用户名和密码"), QString());
    authType_->addItem(QStringLiteral("API Key"), QStringLiteral("apikey"));
    authType_->addItem(QStringLiteral("Bearer 令牌"), QStringLiteral("bearer"));
    authType_->setMinimumHeight(32);
    basicFields_ = new QWidget(this);
    apiKeyFields_ = new QWidget(this);
    tokenFields_ = new QWidget(this);
    username_ = lineField(QStringLiteral("usernameField"), QStringLiteral("输入用户名"), basicFields_);
    password_ = secretField(QStringLiteral("passwordField"), QStringLiteral("输入密码"), basicFields_);
    apiKey_ = secretField(QStringLiteral("apiKeyField"), QStringLiteral("输入编码后的 API Key（encoded）"),
                          apiKeyFields_);
    token_ = secretField(QStringLiteral("tokenField"), QStringLiteral("输入 Bearer 令牌"), tokenFields_);
    useSSL_ = new Switch(this);
    useSSL_->setObjectName(QStringLiteral("useSSLSwitch"));
    skipSSLVerify_ = new Switch(this);
    skipSSLVerify_->setObjectName(QStringLiteral("skipSSLVerifySwitch"));
    caCert_ = pemField(QStringLiteral("caCertField"), QStringLiteral("输入 CA 证书内容"), this);
    caCert_->setMinimumHeight(120);
    caFingerprint_ = lineField(QStringLiteral("caFingerprintField"),
                               QStringLiteral("SHA-256 指纹，可带冒号，例如 AB:CD:…"), this);
    clientCert_ = pemField(QStringLiteral("clientCertField"),
                           QStringLiteral("粘贴客户端证书（PEM，可含证书链）"), this);
    clientKey_ = pemField(QStringLiteral("clientKeyField"), QString(), this);
    loadClientCert_ = new QPushButton(QStringLiteral("从文件载入"), this);
    loadClientCert_->setObjectName(QStringLiteral("loadClientCertButton"));
    loadClientKey_ = new QPushButton(QStringLiteral("从文件载入"), this);
    loadClientKey_->setObjectName(QStringLiteral("loadClientKeyButton"));
    clearClientKey_ = new QPushButton(QStringLiteral("清除私钥"), this);
    clearClientKey_->setObjectName(QStringLiteral("clearClientKeyButton"));
    readOnly_ = new Switch(this);
    readOnly_->setObjectName(QStringLiteral("readOnlySwitch"));
    readOnly_->setToolTip(QStringLiteral("只读连接不会向集群发送任何修改请求"));
    colour_ = lineField(QStringLiteral("colorField"), QStringLiteral("#rrggbb，留空则不标颜色"), this);

    nameMessage_ = messageLabel(QStringLiteral("nameMessage"), QStringLiteral("请输入昵称"), this);
    hostMessage_ = messageLabel(QStringLiteral("hostMessage"), QStringLiteral("请输入主机地址"), this);
    apiKeyMessage_ =
        messageLabel(QStringLiteral("apiKeyMessage"), QStringLiteral("请输入 API Key"), apiKeyFields_);
    tokenMessage_ =
        messageLabel(QStringLiteral("tokenMessage"), QStringLiteral("请输入 Bearer 令牌"), tokenFields_);
    caCertMessage_ = messageLabel(QStringLiteral("caCertMessage"), QString(), this);
    caFingerprintMessage_ = messageLabel(QStringLiteral("caFingerprintMessage"), QString(), this);
    clientCertMessage_ = messageLabel(QStringLiteral("clientCertMessage"), QString(), this);
    clientKeyMessage_ = messageLabel(QStringLiteral("clientKeyMessage"), QString(), this);
    colourMessage_ = messageLabel(QStringLiteral("colorMessage"), QString(), this);
    messages_ = {nameMessage_,          hostMessage_,       apiKeyMessage_,    tokenMessage_, caCertMessage_,
                 caFingerprintMessage_, clientCertMessage_, clientKeyMessage_, colourMessage_};
    checkedFields_ = {name_,          host_,       apiKey_,    token_, caCert_,
                      caFingerprint_, clientCert_, clientKey_, colour_};

    const auto addField = [this](QVBoxLayout* layout, const QString& label, QWidget* field, QLabel* message,
                                 QWidget* beside = nullptr) {
        auto* title = new QLabel(label, layout->parentWidget());
        labels_.append(title);
        layout->addWidget(title);
        layout->addSpacing(6);
        if (beside != nullptr) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(field, 1);
            row->addWidget(beside, 0, Qt::AlignTop);
            layout->addLayout(row);
        } else {
            layout->addWidget(field, 0,
                              qobject_cast<Switch*>(field) != nullptr ? Qt::AlignLeft : Qt::Alignment());
        }
        if (message != nullptr) {
            layout->addSpacing(2);
            layout->addWidget(message);
        }
        layout->addSpacing(18);
    };
    const auto section = [](QWidget* box) {
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        return layout;
    };

    QVBoxLayout* basic = section(basicFields_);
    addField(basic, QStringLiteral("用户名"), username_, nullptr);
    addField(basic, QStringLiteral("密码"), password_, nullptr);
    addField(section(apiKeyFields_), QStringLiteral("API Key"), apiKey_, apiKeyMessage_);
    addField(section(tokenFields_), QStringLiteral("Bearer 令牌"), token_, tokenMessage_);

    auto* keyButtons = new QWidget(this);
    auto* keyButtonColumn = new QVBoxLayout(keyButtons);
    keyButtonColumn->setContentsMargins(0, 0, 0, 0);
    keyButtonColumn->setSpacing(6);
    keyButtonColumn->addWidget(loadClientKey_);
    keyButtonColumn->addWidget(clearClientKey_);
    keyButtonColumn->addStretch(1);

    auto* swatchRow = new QWidget(this);
    auto* swatchLayout = new QHBoxLayout(swatchRow);
    swatchLayout->setContentsMargins(0, 0, 0, 0);
    swatchLayout->setSpacing(4);
    for (const QString& preset : kPresetColours) {
        auto* swatch = new QPushButton(swatchRow);
        swatch->setObjectName(QStringLiteral("colorSwatch"));
        swatch->setProperty("color", preset);
        swatch->setToolTip(preset);
        swatch->setFixedSize(22, 22);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: %1; border: none; border-radius: 11px; min-height: 0; }")
                .arg(preset));
        connect(swatch, &QPushButton::clicked, this, [this, preset] { colour_->setText(preset); });
        swatches_.append(swatch);
        swatchLayout->addWidget(swatch);
    }

    auto* layout = section(this);
    addField(layout, QStringLiteral("昵称"), name_, nameMessage_);
    addField(layout, QStringLiteral("协议://主机:端口"), host_, hostMessage_);
    addField(layout, QStringLiteral("认证方式"), authType_, nullptr);
    layout->addWidget(basicFields_);
    layout->addWidget(apiKeyFields_);
    layout->addWidget(tokenFields_);
    addField(layout, QStringLiteral("使用 SSL"), useSSL_, nullptr);
    addField(layout, QStringLiteral("跳过 SSL 验证"), skipSSLVerify_, nullptr);
    addField(layout, QStringLiteral("CA 证书"), caCert_, caCertMessage_);
    addField(layout, QStringLiteral("CA 指纹（SHA-256）"), caFingerprint_, caFingerprintMessage_);
    addField(layout, QStringLiteral("客户端证书"), clientCert_, clientCertMessage_, loadClientCert_);
    addField(layout, QStringLiteral("客户端私钥"), clientKey_, clientKeyMessage_, keyButtons);
    addField(layout, QStringLiteral("只读连接（禁止修改集群）"), readOnly_, nullptr);
    addField(layout, QStringLiteral("颜色"), colour_, colourMessage_, swatchRow);
    layout->addStretch(1);

    name_->installEventFilter(this);
    host_->installEventFilter(this);
    connect(authType_, &QComboBox::currentIndexChanged, this, &ConnectionForm::showAuthFields);
    connect(loadClientCert_, &QPushButton::clicked, this, [this] { loadFromFile(false); });
    connect(loadClientKey_, &QPushButton::clicked, this, [this] { loadFromFile(true); });
    connect(clearClientKey_, &QPushButton::clicked, this, &ConnectionForm::clearKey);
    connect(&Theme::instance(), &Theme::changed, this, &ConnectionForm::restyle);
    setLoadedKey({}, {});
    showAuthFields();
    restyle();
}

QString ConnectionForm::authType() const {
    return authType_->currentData().toString();
}

void ConnectionForm::showAuthFields() {
    const QString kind = authType();
    basicFields_->setVisible(kind.isEmpty());
    apiKeyFields_->setVisible(kind == QLatin1String("apikey"));
    tokenFields_->setVisible(kind == QLatin1String("bearer"));
}

void ConnectionForm::setRecord(const Connect& record) {
    id_ = record.id;
    name_->setText(QString::fromStdString(record.name));
    host_->setText(QString::fromStdString(record.host));
    const int kind =
        authType_->findData(QString::fromStdString(record.authType == "basic" ? "" : record.authType));
    authType_->setCurrentIndex(std::max(0, kind));
    username_->setText(QString::fromStdString(record.username));
    password_->setText(QString::fromStdString(record.password));
    apiKey_->setText(QString::fromStdString(record.apiKey));
    token_->setText(QString::fromStdString(record.token));
    secretUnavailable_ = record.secretUnavailable;
    const QString keep = QStringLiteral("暂时无法读取，留空则保持不变");
    password_->setPlaceholderText(secretUnavailable_ ? QStringLiteral("密码") + keep
                                                     : QStringLiteral("输入密码"));
    apiKey_->setPlaceholderText(secretUnavailable_ ? QStringLiteral("API Key ") + keep
                                                   : QStringLiteral("输入编码后的 API Key（encoded）"));
    token_->setPlaceholderText(secretUnavailable_ ? QStringLiteral("令牌") + keep
                                                  : QStringLiteral("输入 Bearer 令牌"));
    useSSL_->setChecked(record.useSSL);
    skipSSLVerify_->setChecked(record.skipSSLVerify);
    caCert_->setPlainText(QString::fromStdString(record.caCert));
    caFingerprint_->setText(QString::fromStdString(record.caFingerprint));
    clientCert_->setPlainText(QString::fromStdString(record.clientCert));
    setLoadedKey(record.clientKey, record.clientKey.empty() ? QString() : QStringLiteral("已保存私钥"));
    readOnly_->setChecked(record.readOnly);
    colour_->setText(QString::fromStdString(record.color));
    for (int i = 0; i < messages_.size(); ++i) {
        messages_[i]->hide();
        checkedFields_[i]->setProperty("invalid", false);
    }
    showAuthFields();
    restyle();
}

Connect ConnectionForm::record() const {
    Connect record;
    record.id = id_;
    record.name = name_->text().toStdString();
    record.host = host_->text().toStdString();
    const QString kind = authType();
    record.authType = kind.toStdString();
    // Only the chosen kind's credentials are kept: a hidden field must not send or store a secret.
    std::string secret;
    if (kind.isEmpty()) {
        record.username = username_->text().toStdString();
        record.password = password_->text().toStdString();
        secret = record.password;
    } else if (kind == QLatin1String("apikey")) {
        record.apiKey = apiKey_->text().trimmed().toStdString();
        secret = record.apiKey;
    } else {
        record.token = token_->text().trimmed().toStdString();
        secret = record.token;
    }
    record.useSSL = useSSL_->isChecked();
    record.skipSSLVerify = skipSSLVerify_->isChecked();
    record.caCert = caCert_->toPlainText().toStdString();
    record.caFingerprint = caFingerprint_->text().trimmed().toStdString();
    record.clientCert = clientCert_->toPlainText().trimmed().toStdString();
    const QString pastedKey = clientKey_->toPlainText().trimmed();
    record.clientKey = pastedKey.isEmpty() ? heldClientKey_ : pastedKey.toStdString();
    record.secretUnavailable = secretUnavailable_ && secret.empty();
    record.readOnly = readOnly_->isChecked();
    record.color = colour_->text().trimmed().toLower().toStdString();
    return record;
}

bool ConnectionForm::validate() {
    bool valid = checkRequired(name_, nameMessage_);
    valid = checkRequired(host_, hostMessage_) && valid;
    const QString kind = authType();
    const bool keepsStored = secretUnavailable_;
    if (kind == QLatin1String("apikey")) {
        valid = check(apiKey_, apiKeyMessage_,
                      apiKey_->text().trimmed().isEmpty() && !keepsStored ? QStringLiteral("请输入 API Key")
                                                                          : QString()) &&
                valid;
    } else if (kind == QLatin1String("bearer")) {
        valid =
            check(token_, tokenMessage_,
                  token_->text().trimmed().isEmpty() && !keepsStored ? QStringLiteral("请输入 Bearer 令牌")
                                                                     : QString()) &&
            valid;
    }
    missesRequired_ = !valid;
    valid = check(caCert_, caCertMessage_,
                  certificateProblem(caCert_->toPlainText(), QStringLiteral("CA 证书"))) &&
            valid;
    valid = check(caFingerprint_, caFingerprintMessage_, fingerprintProblem(caFingerprint_->text())) && valid;

    const Connect current = record();
    QString certProblem = certificateProblem(clientCert_->toPlainText(), QStringLiteral("客户端证书"));
    QString keyProblem = privateKeyProblem(clientKey_->toPlainText());
    if (certProblem.isEmpty() && keyProblem.isEmpty()) {
        if (!current.clientCert.empty() && current.clientKey.empty() && !keepsStored) {
            keyProblem = QStringLiteral("填写了客户端证书，还需要它的私钥");
        } else if (current.clientCert.empty() && !current.clientKey.empty()) {
            certProblem = QStringLiteral("填写了客户端私钥，还需要对应的客户端证书");
        } else if (!current.clientCert.empty() && !current.clientKey.empty()) {
            keyProblem = QString::fromStdString(
                tlstext::checkKeyMatchesCertificate(current.clientCert, current.clientKey));
        }
    }
    valid = check(clientCert_, clientCertMessage_, certProblem) && valid;
    valid = check(clientKey_, clientKeyMessage_, keyProblem) && valid;
    valid = check(colour_, colourMessage_, colourProblem(colour_->text().trimmed())) && valid;
    return valid;
}

bool ConnectionForm::check(QWidget* field, QLabel* message, const QString& problem) {
    if (!problem.isEmpty()) {
        message->setText(problem);
    }
    message->setVisible(!problem.isEmpty());
    field->setProperty("invalid", !problem.isEmpty());
    restyle();
    return problem.isEmpty();
}

bool ConnectionForm::checkRequired(QLineEdit* field, QLabel* message) {
    return check(field, message, field->text().isEmpty() ? message->text() : QString());
}

void ConnectionForm::loadFromFile(bool key) {
    nlohmann::json options{
        {"Title", key ? "客户端私钥" : "客户端证书"},
        {"Filters", nlohmann::json::array({{{"DisplayName", "PEM"}, {"Pattern", "*.pem;*.crt;*.key;*.cer"}},
                                           {{"DisplayName", "*"}, {"Pattern", "*"}}})}};
    QPushButton* button = key ? loadClientKey_ : loadClientCert_;
    button->setEnabled(false);
    runner_->call(
        "config", "AppConfig", "OpenFileDialog", nlohmann::json::array({options}), this,
        [this, key, button](const bridge::Reply& reply) {
            button->setEnabled(true);
            const std::string path =
                reply.ok() && reply.result.is_string() ? reply.result.get<std::string>() : "";
            if (!reply.ok()) {
                showToast(this, ToastKind::Error,
                          QStringLiteral("无法打开文件选择框：") + QString::fromStdString(*reply.error));
            } else if (!path.empty()) {
                QFile file(QString::fromStdString(path));
                const QString shown = QFileInfo(file).fileName();
                QByteArray content;
                QString failure;
                if (!file.open(QIODevice::ReadOnly)) {
                    failure = file.errorString();
                } else if (file.size() > kLargestPemFile) {
                    failure = QStringLiteral("文件超过 1 MB，不是 PEM 文件");
                } else {
                    content = file.read(kLargestPemFile + 1);
                    if (content.size() > kLargestPemFile) {
                        failure = QStringLiteral("文件超过 1 MB，不是 PEM 文件");
                    }
                }
                const QString text = QString::fromUtf8(content).trimmed();
                const QString problem = failure.isEmpty()
                                            ? (key ? privateKeyProblem(text)
                                                   : certificateProblem(text, QStringLiteral("文件内容")))
                                            : QString();
                if (!failure.isEmpty() || text.isEmpty() || !problem.isEmpty()) {
                    const QString why = !failure.isEmpty() ? failure
                                        : text.isEmpty()   ? QStringLiteral("文件是空的")
                                                           : problem;
                    showToast(this, ToastKind::Error, QStringLiteral("无法载入 %1：%2").arg(shown, why));
                } else if (key) {
                    setLoadedKey(text.toStdString(), QStringLiteral("已从 %1 载入私钥").arg(shown));
                } else {
                    clientCert_->setPlainText(text);
                }
            }
            Q_EMIT fileLoaded();
        });
}

// A held key is never put in the field: the field shows only where the key came from.
void ConnectionForm::setLoadedKey(const std::string& key, const QString& origin) {
    heldClientKey_ = key;
    clientKey_->clear();
    if (!key.empty()) {
        clientKey_->setPlaceholderText(origin +
                                       QStringLiteral("（不显示）；留空则保持不变，粘贴新的私钥可替换"));
    } else if (secretUnavailable_) {
        clientKey_->setPlaceholderText(QStringLiteral("私钥暂时无法读取，留空则保持不变"));
    } else {
        clientKey_->setPlaceholderText(QStringLiteral("粘贴客户端私钥（PEM，未加密）"));
    }
    clearClientKey_->setVisible(!key.empty());
}

void ConnectionForm::clearKey() {
    setLoadedKey({}, {});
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
    for (QLabel* label : std::as_const(labels_)) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    }
    for (QLabel* message : std::as_const(messages_)) {
        message->setStyleSheet(QStringLiteral("color: %1;").arg(p.error.name()));
    }
    for (QWidget* field : std::as_const(checkedFields_)) {
        const char* type = qobject_cast<QLineEdit*>(field) != nullptr ? "QLineEdit" : "QPlainTextEdit";
        field->setStyleSheet(
            field->property("invalid").toBool()
                ? QStringLiteral("%1 { border: 1px solid %2; }").arg(QLatin1String(type), p.error.name())
                : QString());
    }
    loadClientCert_->setIcon(themedIcon(QStringLiteral("folder-open"), p.text));
    loadClientKey_->setIcon(themedIcon(QStringLiteral("folder-open"), p.text));
}

}  // namespace varnel::frontend
