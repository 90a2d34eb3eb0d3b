#include "frontend/shell/AppShell.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/shell/Aside.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Header.h"
#include "frontend/shell/MenuTable.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/PlaceholderView.h"

namespace varnel::frontend {

namespace {

constexpr int kTitleBarHeight = 42;
constexpr int kSideColumnWidth = 60;
constexpr int kContentPadding = 16;

}  // namespace

AppShell::AppShell(const ViewContext& context, ViewFactories views, QWidget* parent)
    : QWidget(parent), context_(context), views_(std::move(views)) {
    setObjectName(QStringLiteral("layoutRoot"));
    setAttribute(Qt::WA_StyledBackground);

    titleBar_ = new QFrame(this);
    titleBar_->setObjectName(QStringLiteral("titleBar"));
    titleBar_->setFixedHeight(kTitleBarHeight);
    auto* titleLayout = new QVBoxLayout(titleBar_);
    titleLayout->setContentsMargins(0, 0, 0, 1);  // the border line below
    header_ = new Header(context_, titleBar_);
    titleLayout->addWidget(header_);

    sideColumn_ = new QFrame(this);
    sideColumn_->setObjectName(QStringLiteral("sideColumn"));
    sideColumn_->setFixedWidth(kSideColumnWidth);
    auto* sideLayout = new QVBoxLayout(sideColumn_);
    sideLayout->setContentsMargins(0, 0, 1, 0);  // the border line at the right
    aside_ = new Aside(menuTable(), *context_.bus, sideColumn_);
    sideLayout->addWidget(aside_);

    contentArea_ = new QScrollArea(this);
    contentArea_->setObjectName(QStringLiteral("contentArea"));
    contentArea_->setFrameShape(QFrame::NoFrame);
    contentArea_->setWidgetResizable(true);
    viewHost_ = new QWidget();
    viewHost_->setObjectName(QStringLiteral("viewHost"));
    viewLayout_ = new QVBoxLayout(viewHost_);
    viewLayout_->setContentsMargins(kContentPadding, 0, kContentPadding, 0);
    viewLayout_->setSpacing(0);
    contentArea_->setWidget(viewHost_);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(sideColumn_);
    body->addWidget(contentArea_, 1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(titleBar_);
    root->addLayout(body, 1);

    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &AppShell::restyle);

    // Light and the first entry until told otherwise.
    Theme::instance().setName(ThemeName::Light);
    restyle();
    selectMenu(menuTable().first().key);

    // Subscribed at once rather than after the settings arrive, so that nothing published
    // meanwhile is lost; a theme chosen meanwhile wins over the stored one.
    context_.bus->onUpdateTheme(this, [this](const QString& name) {
        themeChosenByUser_ = true;
        applyTheme(name);
    });
    context_.bus->onMenuSelect(this, [this](const QString& key) { selectMenu(key); });

    context_.runner->call("config", "AppConfig", "GetConfig", nlohmann::json::array(), this,
                          [this](const bridge::Reply& reply) {
                              std::string stored;
                              if (reply.ok() && reply.result.is_object()) {
                                  stored = reply.result.value("theme", std::string());
                              }
                              if (!themeChosenByUser_) {
                                  applyTheme(QString::fromStdString(stored));
                              }
                              Q_EMIT storedThemeApplied();
                          });
}

QWidget* AppShell::view(const QString& key) const {
    return created_.value(key, nullptr);
}

QWidget* AppShell::currentView() const {
    return view(currentKey_);
}

void AppShell::selectMenu(const QString& key) {
    const int index = menuIndexOf(key);
    if (index < 0) {
        return;
    }
    const QString& entryKey = menuTable()[index].key;
    QWidget* next = view(entryKey);
    if (next == nullptr) {
        next = createView(entryKey);
    }
    if (QWidget* previous = currentView(); previous != nullptr && previous != next) {
        previous->hide();
    }
    currentKey_ = entryKey;
    next->show();
    aside_->setCurrentKey(entryKey);
    Q_EMIT viewShown(entryKey);
}

QWidget* AppShell::createView(const QString& key) {
    QWidget* created = nullptr;
    if (const auto it = views_.find(key); it != views_.end() && it->second) {
        created = it->second(context_, viewHost_);
    }
    if (created == nullptr) {
        created = new PlaceholderView(menuTable()[menuIndexOf(key)].label, viewHost_);
    }
    created->hide();
    viewLayout_->addWidget(created);
    created_.insert(key, created);
    return created;
}

void AppShell::applyTheme(const QString& name) {
    Theme::instance().setName(Theme::fromSetting(name));
}

void AppShell::restyle() {
    const ThemeName name = Theme::instance().name();
    const Palette& p = Theme::instance().palette();
    setProperty("themeClass", Theme::className(name));
    setStyleSheet(
        QStringLiteral("QWidget#layoutRoot { background: %1; }"
                       "QFrame#titleBar { background: %2; border: none; border-bottom: 1px solid %3; }"
                       "QFrame#sideColumn { background: %2; border: none; border-right: 1px solid %3; }"
                       "QScrollArea#contentArea, QWidget#viewHost { background: %1; border: none; }")
            .arg(p.window.name(), p.chrome.name(), p.border.name()));
}

void AppShell::paintEvent(QPaintEvent* event) {
    // The window is translucent: the layout paints every pixel of it.
    QPainter painter(this);
    painter.fillRect(rect(), Theme::instance().palette().window);
    QWidget::paintEvent(event);
}

}  // namespace varnel::frontend
