#include "frontend/views/indexes/AddDocumentDrawer.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/helpers/JsonTexts.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/indexes/ClusterCall.h"
#include "frontend/views/indexes/FormField.h"
#include "frontend/views/indexes/FormText.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

QString AddDocumentDrawer::documentPlaceholder() {
    return QStringLiteral(
        "输入文档的json，例如\r\n"
        "{\r\n"
        "  \"name\": \"张三\",\r\n"
        "  \"city\": \"北京\"\r\n"
        "}");
}

AddDocumentDrawer::AddDocumentDrawer(bridge::AsyncRunner* runner, QWidget* owner)
    : Drawer(owner), runner_(runner) {
    setObjectName(QStringLiteral("addDocumentDrawer"));
    setTitle(QStringLiteral("添加文档"));

    // The title is fixed, so the target index is named in the body.
    target_ = new QLabel(body());
    target_->setObjectName(QStringLiteral("addDocTarget"));
    target_->setTextFormat(Qt::PlainText);
    target_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    target_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    doc_ = new QPlainTextEdit(this);
    doc_->setObjectName(QStringLiteral("addDocContent"));
    setUpTextArea(doc_, documentPlaceholder());
    docField_ = new FormField(
        QStringLiteral("文档内容"), doc_, [this] { return !doc_->toPlainText().isEmpty(); },
        QStringLiteral("请输入文档内容"), body());
    docField_->messageLabel()->setObjectName(QStringLiteral("addDocContentMessage"));
    connect(doc_, &QPlainTextEdit::textChanged, docField_, &FormField::edited);

    QVBoxLayout* layout = bodyLayout();
    layout->setSpacing(16);
    layout->addWidget(target_);
    layout->addWidget(docField_);
    layout->addStretch(1);

    QPushButton* cancel = addFooterButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("addDocCancel"));
    connect(cancel, &QPushButton::clicked, this, &Drawer::closeDrawer);
    save_ = new BusyButton(QStringLiteral("保存"));
    save_->setObjectName(QStringLiteral("addDocSave"));
    save_->setPrimary(true);
    addFooterWidget(save_);
    connect(save_, &QPushButton::clicked, this, &AddDocumentDrawer::save);

    auto restyle = [this] {
        target_->setStyleSheet(
            QStringLiteral("color: %1;").arg(Theme::instance().palette().textSecondary.name()));
    };
    restyle();
    connect(&Theme::instance(), &Theme::changed, this, restyle);
}

void AddDocumentDrawer::openFor(const QString& index) {
    // While a save runs the form still belongs to the index it was made for: show it as it is.
    if (!save_->isBusy()) {
        index_ = index;
        target_->setText(QStringLiteral("索引：") + index);
    }
    openDrawer();
}

void AddDocumentDrawer::save() {
    if (save_->isBusy()) {
        return;
    }
    const QString doc = doc_->toPlainText();
    if (doc.isEmpty()) {
        docField_->validate();
        showToast(this, ToastKind::Error, QStringLiteral("请输入文档内容"));
        return;
    }
    if (!isJson(doc)) {
        showToast(this, ToastKind::Error, QStringLiteral("文档内容不是合法的json"));
        return;
    }
    save_->setBusy(true);
    nlohmann::json args = nlohmann::json::array({index_.toStdString(), doc.toStdString()});
    callCluster(runner_, "AddDocument", std::move(args), this, [this](const ClusterReply& reply) {
        save_->setBusy(false);
        closeDrawer();
        index_.clear();
        target_->clear();
        doc_->clear();
        docField_->clearMessage();
        if (!reply.ok()) {
            showToast(this, ToastKind::Error, reply.error);
            return;
        }
        const nlohmann::json id =
            reply.value.is_object() ? reply.value.value("_id", nlohmann::json()) : nlohmann::json();
        showToast(this, ToastKind::Success, QStringLiteral("文档添加成功，id：") + displayText(id));
        Q_EMIT documentAdded();
    });
}

}  // namespace varnel::frontend
