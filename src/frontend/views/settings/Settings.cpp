#include "frontend/views/settings/Settings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/MainWindow.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/WindowOperations.h"
#include "frontend/views/settings/NumberField.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/Switch.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

namespace {

constexpr int kFieldWidth = 120;
const char* const kSaveFailed = "保存失败：";

struct LanguageChoice {
    const char* label;
    const char* value;
};
constexpr LanguageChoice kLanguages[] = {{"中文", "zh-CN"}, {"English", "en-US"}};

// A text result of a config operation (SaveConfig's error text, GetProcessInfo's report), or
// the bridge's own error in `failure`.
QString textResult(const bridge::Reply& reply, QString* failure) {
    if (!reply.ok()) {
        *failure = QString::fromStdString(*reply.error);
        return {};
    }
    if (!reply.result.is_string()) {
        *failure = QStringLiteral("服务返回了无法识别的结果");
        return {};
    }
    return QString::fromStdString(reply.result.get<std::string>());
}

QWidget* column(QWidget* parent, QVBoxLayout** layout) {
    auto* widget = new QWidget(parent);
    *layout = new QVBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(0);
    (*layout)->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return widget;
}

}  // namespace

Settings::Settings(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("settingsView"));

    QVBoxLayout* left = nullptr;
    QWidget* leftColumn = column(this, &left);
    left->addWidget(new HeadingRow(QStringLiteral("设置"), leftColumn));

    auto addField = [&](const QString& label, QWidget* field) {
        auto* caption = new QLabel(label, leftColumn);
        caption->setObjectName(QStringLiteral("fieldLabel"));
        labels_.append(caption);
        left->addWidget(caption, 0, Qt::AlignLeft);
        left->addSpacing(6);
        left->addWidget(field, 0, Qt::AlignLeft);
        left->addSpacing(18);
    };
    width_ = new NumberField(MainWindow::kMinWidth, MainWindow::kMaxWidth, leftColumn);
    width_->setObjectName(QStringLiteral("widthField"));
    width_->setFixedWidth(kFieldWidth);
    width_->setValue(1248);
    addField(QStringLiteral("窗口宽度"), width_);
    height_ = new NumberField(MainWindow::kMinHeight, MainWindow::kMaxHeight, leftColumn);
    height_->setObjectName(QStringLiteral("heightField"));
    height_->setFixedWidth(kFieldWidth);
    height_->setValue(768);
    addField(QStringLiteral("窗口高度"), height_);
    language_ = new QComboBox(leftColumn);
    language_->setObjectName(QStringLiteral("languageField"));
    language_->setFixedWidth(kFieldWidth);
    for (const LanguageChoice& choice : kLanguages) {
        language_->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.value));
    }
    // The style's own arrow ignores the theme's colours; a themed one is laid over the button.
    languageArrow_ = new QLabel(language_);
    languageArrow_->setObjectName(QStringLiteral("languageArrow"));
    languageArrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    languageArrow_->setGeometry(kFieldWidth - 22, 0, 16, language_->sizeHint().height());
    languageArrow_->setAlignment(Qt::AlignCenter);
    addField(QStringLiteral("语言"), language_);
    theme_ = new Switch(leftColumn);
    theme_->setObjectName(QStringLiteral("themeSwitch"));
    theme_->setIcons(QStringLiteral("moon"), QStringLiteral("sun"));
    addField(QStringLiteral("主题"), theme_);

    save_ = new BusyButton(QStringLiteral("保存设置"), QString(), leftColumn);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setPrimary(true);
    save_->setCursor(Qt::PointingHandCursor);
    QFont bold = save_->font();
    bold.setBold(true);
    save_->setFont(bold);
    left->addWidget(save_, 0, Qt::AlignLeft);

    QVBoxLayout* right = nullptr;
    QWidget* rightColumn = column(this, &right);
    right->addWidget(new HeadingRow(QStringLiteral("ProcessInfo"), rightColumn));
    report_ = new QLabel(rightColumn);
    report_->setObjectName(QStringLiteral("processReport"));
    report_->setTextFormat(Qt::PlainText);  // keeps the report's line breaks and spaces
    report_->setWordWrap(true);
    report_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    right->addWidget(report_);
    right->addSpacing(12);
    refresh_ = new BusyButton(QStringLiteral("刷新"), QString(), rightColumn);
    refresh_->setObjectName(QStringLiteral("reportRefreshButton"));
    refresh_->setFixedWidth(100);
    refresh_->setCursor(Qt::PointingHandCursor);
    right->addWidget(refresh_, 0, Qt::AlignLeft);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(12);
    layout->addWidget(leftColumn, 1);
    layout->addWidget(rightColumn, 1);

    connect(theme_, &Switch::clicked, this, [this](bool dark) {
        currentTheme_ = dark ? QStringLiteral("dark") : QStringLiteral("light");
        context_.bus->publishUpdateTheme(currentTheme_);
    });
    connect(save_, &QPushButton::clicked, this, &Settings::save);
    connect(refresh_, &QPushButton::clicked, this, &Settings::loadReport);
    connect(&Theme::instance(), &Theme::changed, this, &Settings::restyle);
    restyle();

    readStoredSettings();
    loadReport();
}

void Settings::readStoredSettings() {
    context_.runner->call(
        "config", "AppConfig", "GetConfig", nlohmann::json::array(), this,
        [this](const bridge::Reply& reply) {
            if (reply.ok()) {
                takeStored(reply.result);
                // The defaults are shown then; the next save keeps the file aside.
                if (reply.result.is_object() && reply.result.contains("loadError")) {
                    showToast(this, ToastKind::Error,
                              QString::fromStdString(reply.result.value("loadError", std::string())));
                }
            } else {
                showToast(this, ToastKind::Error, QString::fromStdString(*reply.error));
            }
            Q_EMIT formLoaded();
        });
}

void Settings::takeStored(const nlohmann::json& config) {
    if (!config.is_object()) {
        return;
    }
    if (const auto width = config.find("width"); width != config.end() && width->is_number_integer()) {
        width_->setStoredValue(width->get<qint64>());
    }
    if (const auto height = config.find("height"); height != config.end() && height->is_number_integer()) {
        height_->setStoredValue(height->get<qint64>());
    }
    if (const auto language = config.find("language"); language != config.end() && language->is_string()) {
        setLanguage(QString::fromStdString(language->get<std::string>()));
    }
    if (const auto theme = config.find("theme"); theme != config.end() && theme->is_string()) {
        currentTheme_ = QString::fromStdString(theme->get<std::string>());
        // Every name but "light" shows the dark theme (a stored "Light" too), so the switch is on.
        theme_->setChecked(Theme::fromSetting(currentTheme_) == ThemeName::Dark);
    }
}

void Settings::setLanguage(const QString& language) {
    // A code this view does not offer (from a hand-edited file) is shown and kept as it is,
    // so saving the window size never rewrites it.
    for (int i = language_->count() - 1; i >= static_cast<int>(std::size(kLanguages)); --i) {
        language_->removeItem(i);
    }
    int index = language_->findData(language);
    if (index < 0) {
        language_->addItem(language, language);
        index = language_->count() - 1;
    }
    language_->setCurrentIndex(index);
}

QString Settings::language() const {
    return language_->currentData().toString();
}

void Settings::save() {
    for (NumberField* field : {width_, height_}) {
        if (!field->hasValue()) {
            const QString name = field == width_ ? QStringLiteral("窗口宽度") : QStringLiteral("窗口高度");
            showToast(this, ToastKind::Error,
                      QString::fromUtf8(kSaveFailed) + name + QStringLiteral("不能为空"));
            field->setFocus();
            return;
        }
        // A number still being typed counts as if the field had been left.
        field->interpretText();
    }
    const nlohmann::json form = {{"width", width_->value()},
                                 {"height", height_->value()},
                                 {"language", language().toStdString()},
                                 {"theme", currentTheme_.toStdString()}};
    save_->setBusy(true);
    context_.runner->call("config", "AppConfig", "GetConfig", nlohmann::json::array(), this,
                          [this, form](const bridge::Reply& reply) {
                              if (!reply.ok() || !reply.result.is_object()) {
                                  const QString failure = reply.ok()
                                                              ? QStringLiteral("服务返回了无法识别的结果")
                                                              : QString::fromStdString(*reply.error);
                                  showToast(this, ToastKind::Error, QString::fromUtf8(kSaveFailed) + failure);
                                  finishSave(false);
                                  return;
                              }
                              writeSettings(reply.result, form);
                          });
}

void Settings::writeSettings(nlohmann::json stored, const nlohmann::json& form) {
    stored.update(form);
    context_.runner->call(
        "config", "AppConfig", "SaveConfig", nlohmann::json::array({std::move(stored)}), this,
        [this, form](const bridge::Reply& reply) {
            QString failure;
            const QString error = textResult(reply, &failure);
            if (failure.isEmpty()) {
                failure = error;
            }
            if (!failure.isEmpty()) {
                showToast(this, ToastKind::Error, QString::fromUtf8(kSaveFailed) + failure);
                finishSave(false);
                return;
            }
            context_.window->setSize(form["width"].get<int>(), form["height"].get<int>());
            context_.bus->publishUpdateTheme(QString::fromStdString(form["theme"].get<std::string>()));
            showToast(this, ToastKind::Success, QStringLiteral("保存成功"));
            context_.runner->call("config", "AppConfig", "GetConfig", nlohmann::json::array(), this,
                                  [this](const bridge::Reply& reread) {
                                      if (reread.ok()) {
                                          takeStored(reread.result);
                                      }
                                      finishSave(true);
                                  });
        });
}

void Settings::finishSave(bool ok) {
    save_->setBusy(false);
    Q_EMIT saveFinished(ok);
}

void Settings::loadReport() {
    refresh_->setBusy(true);
    context_.runner->call("system", "Update", "GetProcessInfo", nlohmann::json::array(), this,
                          [this](const bridge::Reply& reply) {
                              QString failure;
                              const QString report = textResult(reply, &failure);
                              if (failure.isEmpty()) {
                                  report_->setText(report);
                              } else {
                                  showToast(this, ToastKind::Error, failure);
                              }
                              refresh_->setBusy(false);
                              Q_EMIT reportLoaded();
                          });
}

void Settings::restyle() {
    const Palette& p = Theme::instance().palette();
    for (QLabel* label : labels_) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    }
    report_->setStyleSheet(QStringLiteral("color: %1;").arg(p.text.name()));
    language_->setStyleSheet(QStringLiteral("QComboBox::drop-down { border: none; width: 22px; }"));
    languageArrow_->setPixmap(
        iconPixmap(QStringLiteral("chevron-down"), p.textSecondary, 12, devicePixelRatioF()));
}

}  // namespace varnel::frontend
