#include "frontend/views/indexes/CreateIndexDrawer.h"

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/helpers/JsonTexts.h"
#include "frontend/views/indexes/ClusterCall.h"
#include "frontend/views/indexes/FormField.h"
#include "frontend/views/indexes/FormText.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

namespace {

// A whole number field without bounds of its own; the cluster judges the value.
QLineEdit* numberInput(const QString& objectName, int initial, QWidget* parent) {
    auto* input = new QLineEdit(QString::number(initial), parent);
    input->setObjectName(objectName);
    input->setValidator(new QIntValidator(input));
    return input;
}

bool holdsNumber(const QLineEdit* input) {
    bool ok = false;
    input->text().toInt(&ok);
    return ok;
}

}  // namespace

QString CreateIndexDrawer::mappingPlaceholder() {
    return QStringLiteral(
        "输入mapping的json，例如\r\n"
        "{\r\n"
        "  \"properties\": {\r\n"
        "    \"created_at\": {\r\n"
        "      \"type\": \"date\",\r\n"
        "      \"format\": \"yyyy-MM-dd HH:mm:ss\"\r\n"
        "    }\r\n"
        "  }\r\n"
        "}");
}

CreateIndexDrawer::CreateIndexDrawer(bridge::AsyncRunner* runner, QWidget* owner)
    : Drawer(owner), runner_(runner) {
    setObjectName(QStringLiteral("createIndexDrawer"));
    setTitle(QStringLiteral("创建索引"));

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("createName"));
    shards_ = numberInput(QStringLiteral("createShards"), 1, this);
    replicas_ = numberInput(QStringLiteral("createReplicas"), 0, this);
    mapping_ = new QPlainTextEdit(this);
    mapping_->setObjectName(QStringLiteral("createMapping"));
    setUpTextArea(mapping_, mappingPlaceholder());

    nameField_ = new FormField(
        QStringLiteral("索引名称"), name_, [this] { return !name_->text().isEmpty(); },
        QStringLiteral("请输入索引名称"), body());
    shardsField_ = new FormField(
        QStringLiteral("主分片"), shards_, [this] { return holdsNumber(shards_); },
        QStringLiteral("请输入主分片"), body());
    replicasField_ = new FormField(
        QStringLiteral("副本数量"), replicas_, [this] { return holdsNumber(replicas_); },
        QStringLiteral("请输入副本数量"), body());
    auto* mappingField = new FormField(QStringLiteral("mapping"), mapping_, {}, {}, body());
    nameField_->messageLabel()->setObjectName(QStringLiteral("createNameMessage"));
    shardsField_->messageLabel()->setObjectName(QStringLiteral("createShardsMessage"));
    replicasField_->messageLabel()->setObjectName(QStringLiteral("createReplicasMessage"));
    connect(name_, &QLineEdit::textChanged, nameField_, &FormField::edited);
    connect(shards_, &QLineEdit::textChanged, shardsField_, &FormField::edited);
    connect(replicas_, &QLineEdit::textChanged, replicasField_, &FormField::edited);

    QVBoxLayout* layout = bodyLayout();
    layout->setSpacing(16);
    layout->addWidget(nameField_);
    layout->addWidget(shardsField_);
    layout->addWidget(replicasField_);
    layout->addWidget(mappingField);
    layout->addStretch(1);

    QPushButton* cancel = addFooterButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("createCancel"));
    connect(cancel, &QPushButton::clicked, this, &Drawer::closeDrawer);
    save_ = new BusyButton(QStringLiteral("保存"));
    save_->setObjectName(QStringLiteral("createSave"));
    save_->setPrimary(true);
    addFooterWidget(save_);
    connect(save_, &QPushButton::clicked, this, &CreateIndexDrawer::save);
}

void CreateIndexDrawer::save() {
    if (save_->isBusy()) {
        return;
    }
    // Every field shows its own message, not just the first that fails.
    const bool nameOk = nameField_->validate();
    const bool shardsOk = shardsField_->validate();
    const bool replicasOk = replicasField_->validate();
    if (!nameOk || !shardsOk || !replicasOk) {
        showToast(this, ToastKind::Error, QStringLiteral("请填写所有必填字段"));
        return;
    }
    const QString mapping = mapping_->toPlainText();
    if (!mapping.isEmpty() && !isJson(mapping)) {
        showToast(this, ToastKind::Error, QStringLiteral("mapping不是合法的json格式"));
        return;
    }
    const QString name = name_->text();
    save_->setBusy(true);
    nlohmann::json args = nlohmann::json::array(
        {name.toStdString(), shards_->text().toInt(), replicas_->text().toInt(), mapping.toStdString()});
    callCluster(runner_, "CreateIndex", std::move(args), this, [this, name](const ClusterReply& reply) {
        save_->setBusy(false);
        closeDrawer();
        if (!reply.ok()) {
            showToast(this, ToastKind::Error, reply.error);
            return;
        }
        showToast(this, ToastKind::Success, QStringLiteral("索引【") + name + QStringLiteral("】创建成功"));
        Q_EMIT indexCreated();
    });
}

}  // namespace varnel::frontend
