#include "frontend/views/indexes/DumpDrawer.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/helpers/Download.h"
#include "frontend/views/indexes/ClusterCall.h"
#include "frontend/views/indexes/ExportTarget.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

namespace {

QLabel* formLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QString number(const nlohmann::json& result, const char* key) {
    const auto found = result.find(key);
    return found != result.end() && found->is_number() ? QString::number(found->get<double>(), 'f', 0)
                                                       : QStringLiteral("0");
}

// "已恢复 N 个文档，失败 M 个" and the first reasons the cluster gave.
QString restoreSummary(const nlohmann::json& result) {
    QString text = QStringLiteral("已恢复 %1 个文档，失败 %2 个")
                       .arg(number(result, "indexed"), number(result, "failed"));
    if (const auto failures = result.find("failures"); failures != result.end() && failures->is_array()) {
        QStringList reasons;
        for (const auto& reason : *failures) {
            reasons << QString::fromStdString(reason.is_string() ? reason.get<std::string>() : reason.dump());
        }
        if (!reasons.isEmpty()) {
            text += QStringLiteral("：") + reasons.join(QStringLiteral("；"));
        }
    }
    return text;
}

}  // namespace

DumpDrawer::DumpDrawer(bridge::AsyncRunner* runner, QWidget* owner)
    : Drawer(owner), runner_(runner), clock_([] { return QDateTime::currentSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("dumpDrawer"));

    nameLabel_ = formLabel(body());
    indexName_ = new QLineEdit(body());
    indexName_->setObjectName(QStringLiteral("dumpIndexName"));
    folderLabel_ = formLabel(body());
    folder_ = new QLineEdit(body());
    folder_->setObjectName(QStringLiteral("dumpFolder"));
    chooseFolder_ = new QPushButton(QStringLiteral("选择文件夹"), body());
    chooseFolder_->setObjectName(QStringLiteral("dumpChooseFolder"));
    connect(chooseFolder_, &QPushButton::clicked, this, &DumpDrawer::chooseFolder);
    auto* folderRow = new QHBoxLayout();
    folderRow->setSpacing(8);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(chooseFolder_);

    auto* cancel = new QPushButton(QStringLiteral("取消"), body());
    cancel->setObjectName(QStringLiteral("dumpCancel"));
    connect(cancel, &QPushButton::clicked, this, &Drawer::closeDrawer);
    start_ = new BusyButton(QStringLiteral("开始"), {}, body());
    start_->setObjectName(QStringLiteral("dumpStart"));
    start_->setPrimary(true);
    connect(start_, &QPushButton::clicked, this, &DumpDrawer::start);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addWidget(cancel);
    buttons->addWidget(start_);
    buttons->addStretch(1);

    message_ = formLabel(body());
    message_->setObjectName(QStringLiteral("dumpMessage"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QVBoxLayout* layout = bodyLayout();
    layout->setSpacing(10);
    layout->addWidget(nameLabel_);
    layout->addWidget(indexName_);
    layout->addSpacing(6);
    layout->addWidget(folderLabel_);
    layout->addLayout(folderRow);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->addWidget(message_);
    layout->addStretch(1);
}

void DumpDrawer::openForDump(const QString& index) {
    if (restoring_) {
        restoreFolder_ = folder_->text();
        restoreName_ = indexName_->text();
    }
    restoring_ = false;
    setTitle(QStringLiteral("转储索引"));
    nameLabel_->setText(QStringLiteral("要转储的索引"));
    indexName_->setText(index);
    indexName_->setReadOnly(true);
    folderLabel_->setText(QStringLiteral("转储到文件夹（写入 index.json 与 documents.ndjson）"));
    const QString folder =
        QDir(downloadsFolder())
            .filePath(fileNamePart(index) + QStringLiteral("-dump-") + QString::number(clock_()));
    folder_->setText(QDir::toNativeSeparators(folder));
    message_->clear();
    openDrawer();
}

void DumpDrawer::openForRestore() {
    if (!restoring_) {
        folder_->setText(restoreFolder_);
        indexName_->setText(restoreName_);
    }
    restoring_ = true;
    setTitle(QStringLiteral("从转储恢复"));
    nameLabel_->setText(QStringLiteral("新索引的名称（不能是已有的索引）"));
    indexName_->setReadOnly(false);
    folderLabel_->setText(QStringLiteral("转储所在的文件夹（含 index.json 与 documents.ndjson）"));
    message_->clear();
    openDrawer();
}

QString DumpDrawer::message() const {
    return message_->text();
}

void DumpDrawer::setClock(std::function<qint64()> clock) {
    clock_ = std::move(clock);
}

void DumpDrawer::setRunning(bool running) {
    running_ = running;
    start_->setBusy(running);
    chooseFolder_->setEnabled(!running);
    Q_EMIT runningChanged(running);
}

void DumpDrawer::chooseFolder() {
    const nlohmann::json options{{"Title", restoring_ ? "选择转储所在的文件夹" : "选择转储到的文件夹"},
                                 {"DefaultDirectory", downloadsFolder().toStdString()},
                                 {"CanChooseDirectories", true},
                                 {"CanCreateDirectories", !restoring_}};
    chooseFolder_->setEnabled(false);
    runner_->call(
        "config", "AppConfig", "OpenFileDialog", nlohmann::json::array({options}), this,
        [this](const bridge::Reply& reply) {
            chooseFolder_->setEnabled(!running_);
            if (!reply.ok()) {
                showToast(this, ToastKind::Error,
                          QStringLiteral("无法打开文件夹选择框：") + QString::fromStdString(*reply.error));
                return;
            }
            if (reply.result.is_string() && !reply.result.get<std::string>().empty()) {
                folder_->setText(QString::fromStdString(reply.result.get<std::string>()));
            }
        });
}

void DumpDrawer::start() {
    if (running_) {
        return;
    }
    const QString name = indexName_->text().trimmed();
    const QString folder = folder_->text().trimmed();
    if (name.isEmpty() || folder.isEmpty()) {
        showToast(this, ToastKind::Error,
                  restoring_ ? QStringLiteral("请填写新索引名称和转储所在的文件夹")
                             : QStringLiteral("请填写转储到的文件夹"));
        return;
    }
    if (!restoring_) {
        QDir().mkpath(folder);  // when it cannot be made, the service names the failure
    }
    const QString started = restoring_
                                ? QStringLiteral("正在从 %1 恢复到索引 %2，请不要退出...").arg(folder, name)
                                : QStringLiteral("正在转储索引 %1 到 %2，请不要退出...").arg(name, folder);
    message_->setText(started);
    setRunning(true);
    const bool restoring = restoring_;
    const std::string operation = restoring ? "RestoreIndex" : "DumpIndex";
    nlohmann::json args = restoring ? nlohmann::json::array({folder.toStdString(), name.toStdString()})
                                    : nlohmann::json::array({name.toStdString(), folder.toStdString()});
    callCluster(runner_, operation, std::move(args), this, [this, restoring](const ClusterReply& reply) {
        setRunning(false);
        if (!reply.ok()) {
            showToast(this, ToastKind::Error, reply.error);
            message_->setText(reply.error);
            return;
        }
        const QString done = restoring ? restoreSummary(reply.value) : QStringLiteral("转储成功");
        showToast(this, ToastKind::Success, restoring ? QStringLiteral("恢复完成") : done);
        message_->setText(done);
        if (restoring) {
            Q_EMIT restored();
        }
    });
}

}  // namespace varnel::frontend
