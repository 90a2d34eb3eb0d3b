#include "frontend/views/about/About.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "backend/common/BuildInfo.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/WindowOperations.h"
#include "frontend/widgets/HeadingRow.h"

namespace varnel::frontend {

About::About(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("aboutView"));
    auto* heading = new HeadingRow(QStringLiteral("关于"), this);

    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("aboutForm"));
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    addLink(QStringLiteral("项目主页"), QStringLiteral("Varnel"), QStringLiteral("home"),
            QString::fromUtf8(build::kHomeUrl), QStringLiteral("homePageButton"));
    addLink(QStringLiteral("推荐同款 Kafka 客户端"), QString::fromUtf8(build::kSiblingName),
            QStringLiteral("home"), QString::fromUtf8(build::kSiblingUrl), QStringLiteral("siblingButton"));
    addLink(QStringLiteral("技术交流群"), QStringLiteral("点我加群✨"), QString(),
            QString::fromUtf8(build::kChatGroupUrl), QStringLiteral("chatGroupButton"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(8);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addWidget(form_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(&Theme::instance(), &Theme::changed, this, &About::restyle);
    restyle();
}

void About::addLink(const QString& label, const QString& caption, const QString& icon, const QString& url,
                    const QString& objectName) {
    auto* layout = static_cast<QVBoxLayout*>(form_->layout());
    auto* title = new QLabel(label, form_);
    title->setObjectName(QStringLiteral("fieldLabel"));
    labels_.append(title);
    auto* button = new QPushButton(caption, form_);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    if (!icon.isEmpty()) {
        iconButtons_.append({button, icon});
    }
    connect(button, &QPushButton::clicked, this, [this, url] { context_.window->openUrl(url); });
    layout->addWidget(title, 0, Qt::AlignLeft);
    layout->addSpacing(6);
    layout->addWidget(button, 0, Qt::AlignLeft);
    layout->addSpacing(18);
}

void About::restyle() {
    const Palette& p = Theme::instance().palette();
    for (QLabel* label : labels_) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    }
    for (const auto& [button, icon] : iconButtons_) {
        button->setIcon(themedIcon(icon, p.text));
    }
}

}  // namespace varnel::frontend
