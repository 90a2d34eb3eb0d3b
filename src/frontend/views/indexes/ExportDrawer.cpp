#include "frontend/views/indexes/ExportDrawer.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/helpers/Download.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/indexes/ClusterCall.h"
#include "frontend/views/indexes/ExportTarget.h"
#include "frontend/views/indexes/FormText.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

namespace {

QLabel* leftText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}  // namespace

ExportDrawer::ExportDrawer(bridge::AsyncRunner* runner, QWidget* owner)
    : Drawer(owner), runner_(runner), clock_([] { return QDateTime::currentSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("exportDrawer"));
    setTitle(QStringLiteral("索引备份（预览）"));

    indexName_ = new QLineEdit(body());
    indexName_->setObjectName(QStringLiteral("exportIndexName"));
    dsl_ = new QPlainTextEdit(body());
    dsl_->setObjectName(QStringLiteral("exportDsl"));
    setUpTextArea(dsl_, {});

    auto* cancel = new QPushButton(QStringLiteral("取消"), body());
    cancel->setObjectName(QStringLiteral("exportCancel"));
    connect(cancel, &QPushButton::clicked, this, &Drawer::closeDrawer);
    start_ = new BusyButton(QStringLiteral("开始下载"), {}, body());
    start_->setObjectName(QStringLiteral("exportStart"));
    start_->setPrimary(true);
    connect(start_, &QPushButton::clicked, this, &ExportDrawer::start);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addWidget(cancel);
    buttons->addWidget(start_);
    buttons->addStretch(1);

    message_ = leftText({}, body());
    message_->setObjectName(QStringLiteral("exportMessage"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QVBoxLayout* layout = bodyLayout();
    layout->setSpacing(10);
    layout->addWidget(leftText(QStringLiteral("输入要备份的索引名称"), body()));
    layout->addWidget(indexName_);
    layout->addSpacing(6);
    layout->addWidget(leftText(QStringLiteral("输入查询dsl，不写默认查询所有"), body()));
    layout->addWidget(dsl_);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->addWidget(message_);
    layout->addStretch(1);
}

QString ExportDrawer::message() const {
    return message_->text();
}

void ExportDrawer::setClock(std::function<qint64()> clock) {
    clock_ = std::move(clock);
}

void ExportDrawer::setExporting(bool exporting) {
    exporting_ = exporting;
    start_->setBusy(exporting);
    Q_EMIT exportingChanged(exporting);
}

void ExportDrawer::start() {
    if (exporting_) {
        return;
    }
    const QString indexName = indexName_->text();
    if (indexName.isEmpty()) {
        showToast(this, ToastKind::Error, QStringLiteral("请填写索引名"));
        return;
    }
    const QString folder = downloadsFolder();
    QDir().mkpath(folder);  // when it cannot be made, the service names the failure
    const QString path = exportTargetPath(folder, indexName, clock_());
    const QString started =
        QStringLiteral("开始下载，请不要退出...数据json位置：") + QDir::toNativeSeparators(path);
    showToast(this, ToastKind::Info, started);
    message_->setText(started);
    setExporting(true);

    nlohmann::json args = nlohmann::json::array({indexName.toStdString(), dsl_->toPlainText().toStdString(),
                                                 QDir::toNativeSeparators(path).toStdString()});
    callCluster(runner_, "DownloadESIndex", std::move(args), this, [this](const ClusterReply& reply) {
        if (reply.ok()) {
            showToast(this, ToastKind::Success, QStringLiteral("备份成功"));
            message_->setText(QStringLiteral("备份成功"));
        } else {
            showToast(this, ToastKind::Error, reply.error);
            message_->setText(reply.error);
        }
        setExporting(false);
    });
}

}  // namespace varnel::frontend
