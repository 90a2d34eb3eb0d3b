#include "frontend/shell/Header.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "backend/common/BuildInfo.h"
#include "backend/types/Tag.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Resources.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/WindowOperations.h"
#include "frontend/widgets/feedback/Notification.h"
#include "frontend/widgets/feedback/Tag.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

namespace {

constexpr int kButtonHeight = 34;

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString textResult(const bridge::Reply& reply) {
    return reply.ok() && reply.result.is_string() ? fromUtf8(reply.result.get<std::string>()) : QString();
}

}  // namespace

TitleButton::TitleButton(const QString& objectName, QWidget* parent) : QPushButton(parent) {
    setObjectName(objectName);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kButtonHeight);
    restyle();
}

void TitleButton::setIconName(const QString& name, int size) {
    iconName_ = name;
    setIconSize(QSize(size, size));
    restyle();
}

void TitleButton::setHoverColour(const QColor& colour) {
    hoverColour_ = colour;
    restyle();
}

void TitleButton::restyle() {
    const Palette& p = Theme::instance().palette();
    const QString hoverBackground = hoverColour_.isValid() ? hoverColour_.name() : p.hover.name();
    setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0 8px; color: %1; "
                       "border-radius: 0; min-height: 0; }"
                       "QPushButton:hover { background: %2; color: %1; }")
            .arg(p.text.name(), hoverBackground));
    if (!iconName_.isEmpty()) {
        const QColor colour = hovered_ && hoverColour_.isValid() ? QColor(Qt::white) : p.text;
        setIcon(themedIcon(iconName_, colour));
    }
}

bool TitleButton::event(QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        hovered_ = event->type() == QEvent::Enter;
        if (hoverColour_.isValid()) {
            restyle();
        }
    }
    return QPushButton::event(event);
}

Header::Header(const ViewContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      icon_(new QLabel(this)),
      title_(new QLabel(this)),
      slogan_(new QLabel(kSlogan, this)),
      subtitleMark_(new QLabel(this)),
      subtitleTag_(new Tag(QString(), TagKind::Success, this)) {
    setObjectName(QStringLiteral("header"));
    ensureResources();

    icon_->setObjectName(QStringLiteral("appIcon"));
    icon_->setFixedSize(24, 24);
    icon_->setPixmap(appIcon().pixmap(QSize(24, 24), devicePixelRatioF()));

    title_->setObjectName(QStringLiteral("appTitle"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::ExtraBold);
    title_->setFont(titleFont);
    slogan_->setObjectName(QStringLiteral("slogan"));
    subtitleTag_->setObjectName(QStringLiteral("subtitleTag"));
    subtitleTag_->hide();
    // A long cluster name is cut at its end where the bar has no room; the tooltip then holds it whole.
    connect(subtitleTag_, &Tag::elisionChanged, this, &Header::refreshSubtitleTooltip);
    subtitleMark_->setObjectName(QStringLiteral("subtitleMark"));
    subtitleMark_->hide();

    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("headerButtons"));
    buttons->installEventFilter(this);  // not a drag region, even between the buttons
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(0);

    chatGroup_ = new TitleButton(QStringLiteral("chatGroupButton"), buttons);
    chatGroup_->setText(QStringLiteral("技术交流群"));
    home_ = new TitleButton(QStringLiteral("homeButton"), buttons);
    home_->setIconName(QStringLiteral("home"));
    home_->setToolTip(QStringLiteral("主页"));
    update_ = new TitleButton(QStringLiteral("updateButton"), buttons);
    update_->setIconName(QStringLiteral("download"));
    minimise_ = new TitleButton(QStringLiteral("minimiseButton"), buttons);
    minimise_->setIconName(QStringLiteral("minus"));
    maximise_ = new TitleButton(QStringLiteral("maximiseButton"), buttons);
    maximise_->setIconName(QStringLiteral("square"), 16);
    close_ = new TitleButton(QStringLiteral("closeButton"), buttons);
    close_->setIconName(QStringLiteral("x"), 22);
    for (TitleButton* button : {chatGroup_, home_, update_, minimise_, maximise_, close_}) {
        buttonRow->addWidget(button);
        button->installEventFilter(this);  // tooltips below the button
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(8);
    row->addWidget(icon_);
    row->addWidget(title_);
    row->addWidget(slogan_);
    row->addWidget(subtitleMark_);
    row->addWidget(subtitleTag_);
    row->addStretch(1);
    row->addWidget(buttons);

    connect(chatGroup_, &QPushButton::clicked, this,
            [this] { context_.window->openUrl(QString::fromUtf8(build::kChatGroupUrl)); });
    connect(home_, &QPushButton::clicked, this,
            [this] { context_.window->openUrl(QString::fromUtf8(build::kReleasesUrl)); });
    connect(update_, &QPushButton::clicked, this, &Header::runUpdateCheck);
    connect(minimise_, &QPushButton::clicked, this, [this] { context_.window->minimise(); });
    connect(maximise_, &QPushButton::clicked, this, &Header::toggleMaximised);
    connect(close_, &QPushButton::clicked, this, [this] { context_.window->quit(); });

    spinner_.setInterval(80);
    connect(&spinner_, &QTimer::timeout, this, &Header::advanceSpinner);

    restyle();
    connect(&Theme::instance(), &Theme::changed, this, &Header::restyle);

    context_.bus->onSelectNode(this, [this](const Connect& connect) {
        const QString cluster =
            QStringLiteral("当前集群：【") + fromUtf8(connect.name) + QStringLiteral("】");
        subtitleText_ = cluster;
        markColour_ = QColor(fromUtf8(connect.color));
        markIcon_ = connect.readOnly        ? QStringLiteral("lock")
                    : markColour_.isValid() ? QStringLiteral("dot")
                                            : QString();
        subtitleMark_->setToolTip(connect.readOnly ? QStringLiteral("只读连接：不会修改集群") : QString());
        showMark();
        showSubtitle();
        const int selection = ++selections_;
        context_.runner->call(
            "service", "ESService", "GetServerInfo", nlohmann::json::array(), this,
            [this, selection, cluster](const bridge::Reply& reply) {
                const nlohmann::json* info = nullptr;
                if (reply.ok() && reply.result.is_object()) {
                    const auto found = reply.result.find("result");
                    info = found != reply.result.end() && found->is_object() ? &*found : nullptr;
                }
                if (selection != selections_ || info == nullptr) {
                    return;
                }
                const auto label = info->find("label");
                if (label != info->end() && label->is_string() &&
                    !label->get_ref<const std::string&>().empty()) {
                    subtitleText_ = cluster + QLatin1Char(' ') + fromUtf8(label->get<std::string>());
                    showSubtitle();
                }
            });
    });
    context_.bus->onChangeTitleType(this, [this](const QString& kind) {
        healthKind_ = kind;
        showSubtitle();
    });

    context_.runner->call("config", "AppConfig", "GetAppName", nlohmann::json::array(), this,
                          [this](const bridge::Reply& reply) { title_->setText(textResult(reply)); });
    context_.runner->call("config", "AppConfig", "GetVersion", nlohmann::json::array(), this,
                          [this](const bridge::Reply& reply) {
                              versionText_ = textResult(reply);
                              // A cluster chosen meanwhile keeps its name in the tag.
                              if (subtitleText_.isEmpty() && !versionText_.isEmpty()) {
                                  subtitleText_ = kSlogan + QStringLiteral(" ") + versionText_;
                              }
                              showSubtitle();
                              refreshUpdateTooltip();
                          });
    showSubtitle();
    refreshUpdateTooltip();
    runUpdateCheck();
}

void Header::runUpdateCheck() {
    if (checking_) {
        return;
    }
    setChecking(true);
    context_.runner->call(
        "config", "AppConfig", "GetVersion", nlohmann::json::array(), this,
        [this](const bridge::Reply& reply) {
            if (const QString version = textResult(reply); !version.isEmpty()) {
                versionText_ = version;
                refreshUpdateTooltip();
            }
            context_.runner->call(
                "system", "Update", "CheckUpdate", nlohmann::json::array(), this,
                [this](const bridge::Reply& reply) {
                    std::optional<::varnel::Tag> release;
                    if (reply.ok() && reply.result.is_object()) {
                        try {
                            release = reply.result.get<::varnel::Tag>();
                        } catch (const std::exception&) {
                            release.reset();
                        }
                    }
                    if (!release) {
                        showToast(this, ToastKind::Error, QStringLiteral("无法连接github，检查更新失败"));
                    } else if (const QString tagName = fromUtf8(release->tagName); tagName != versionText_) {
                        updateText_ = QStringLiteral("发现新版本 ") + tagName;
                        refreshUpdateTooltip();
                        NotificationOptions notice;
                        notice.kind = ToastKind::Success;
                        notice.title = QStringLiteral("发现新版本: ") + fromUtf8(release->name);
                        notice.description = fromUtf8(release->body);
                        notice.actions = {
                            {QStringLiteral("立即下载"), true,
                             [this](Notification&) {
                                 context_.window->openUrl(QString::fromUtf8(build::kReleasesUrl));
                             }},
                            {QStringLiteral("取消"), false, [](Notification& card) { card.dismiss(); }},
                        };
                        showNotification(this, std::move(notice));
                    }
                    setChecking(false);
                    Q_EMIT updateCheckFinished();
                });
        });
}

void Header::setChecking(bool checking) {
    checking_ = checking;
    update_->setProperty("checking", checking);
    if (checking) {
        spinnerAngle_ = 0;
        advanceSpinner();
        spinner_.start();
    } else {
        spinner_.stop();
        update_->setIconName(QStringLiteral("download"));
    }
}

void Header::advanceSpinner() {
    const qreal ratio = devicePixelRatioF();
    const QPixmap base =
        iconPixmap(QStringLiteral("loader-2"), Theme::instance().palette().primary, 18, ratio);
    QPixmap frame(base.size());
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(9, 9);
    painter.rotate(spinnerAngle_);
    painter.translate(-9, -9);
    painter.drawPixmap(0, 0, base);
    painter.end();
    update_->setIcon(QIcon(frame));
    spinnerAngle_ = (spinnerAngle_ + 30) % 360;
}

void Header::showSubtitle() {
    const bool plain = subtitleText_.isEmpty();
    slogan_->setVisible(plain);
    subtitleTag_->setVisible(!plain);
    subtitleTag_->setElidedText(subtitleText_);
    subtitleTag_->setKind(tagKindFromName(healthKind_));
    refreshSubtitleTooltip();
}

void Header::refreshSubtitleTooltip() {
    const QString health = QStringLiteral(" 健康：") + healthKind_;
    subtitleTag_->setToolTip(subtitleTag_->isElided() ? subtitleText_ + QLatin1Char('\n') + health : health);
}

void Header::showMark() {
    subtitleMark_->setVisible(!markIcon_.isEmpty());
    if (markIcon_.isEmpty()) {
        return;
    }
    const Palette& p = Theme::instance().palette();
    const QColor colour = markColour_.isValid() ? markColour_ : p.warning;
    const bool filled = markIcon_ != QLatin1String("lock");
    subtitleMark_->setPixmap(iconPixmap(filled ? QStringLiteral("circle") : markIcon_, colour,
                                        filled ? 12 : 18, devicePixelRatioF(),
                                        filled ? IconStyle::Filled : IconStyle::Outline));
}

void Header::refreshUpdateTooltip() {
    update_->setToolTip(QStringLiteral("检查版本：") + versionText_ + QStringLiteral(" ") + updateText_);
}

void Header::toggleMaximised() {
    maximised_ = !maximised_;
    maximise_->setProperty("maximised", maximised_);
    if (maximised_) {
        context_.window->maximise();
        maximise_->setIconName(QStringLiteral("squares"), 16);
    } else {
        context_.window->restore();
        maximise_->setIconName(QStringLiteral("square"), 16);
    }
}

void Header::restyle() {
    const Palette& p = Theme::instance().palette();
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    slogan_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textSecondary.name()));
    for (TitleButton* button : {chatGroup_, home_, update_, minimise_, maximise_}) {
        button->restyle();
    }
    close_->setHoverColour(p.error);
    showMark();
    if (checking_) {
        advanceSpinner();
    }
}

void Header::mousePressEvent(QMouseEvent* event) {
    if (!drag_.press(this, event)) {
        QWidget::mousePressEvent(event);
    }
}

void Header::mouseMoveEvent(QMouseEvent* event) {
    drag_.move(this, event);
}

void Header::mouseReleaseEvent(QMouseEvent*) {
    drag_.release();
}

bool Header::eventFilter(QObject* watched, QEvent* event) {
    if (watched->objectName() == QStringLiteral("headerButtons")) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
                return true;
            default:
                return false;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto* button = qobject_cast<QWidget*>(watched);
        if (button != nullptr && !button->toolTip().isEmpty()) {
            QToolTip::showText(button->mapToGlobal(QPoint(0, button->height() + 2)), button->toolTip(),
                               button);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace varnel::frontend
