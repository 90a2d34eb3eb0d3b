#include "frontend/views/connections/Conn.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "backend/bridge/AsyncRunner.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Icons.h"
#include "frontend/shell/Theme.h"
#include "frontend/views/connections/ConnectionCard.h"
#include "frontend/views/connections/ConnectionForm.h"
#include "frontend/views/connections/ConnectionList.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/Drawer.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/LoadingOverlay.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

namespace {

constexpr int kColumns = 4;
constexpr int kGap = 12;

QString countText(std::size_t count) {
    return QStringLiteral("共有 %1 个").arg(count);
}

// SaveConfig answers with a text that is empty on success; a reply of any other shape is a
// failure, never a success.
QString failureTextOf(const bridge::Reply& reply) {
    return reply.result.is_string() ? QString::fromStdString(reply.result.get<std::string>())
                                    : QStringLiteral("服务返回了无法识别的结果");
}

// TestConnect and UseConnect answer with a result record: its err, empty on success.
QString connectFailureOf(const bridge::Reply& reply) {
    const auto err = reply.result.is_object() ? reply.result.find("err") : reply.result.end();
    return err != reply.result.end() && err->is_string() ? QString::fromStdString(err->get<std::string>())
                                                         : QStringLiteral("服务返回了无法识别的结果");
}

// "Elasticsearch 8.15.0" from the server info in a result record; empty when none was read.
QString serverLabelOf(const bridge::Reply& reply) {
    if (!reply.ok() || !reply.result.is_object()) {
        return {};
    }
    const auto info = reply.result.find("result");
    if (info == reply.result.end() || !info->is_object()) {
        return {};
    }
    const auto label = info->find("label");
    return label != info->end() && label->is_string() ? QString::fromStdString(label->get<std::string>())
                                                      : QString();
}

QString quotedNames(const std::vector<Connect>& listed, bool Connect::*flag) {
    QStringList names;
    for (const Connect& connect : listed) {
        if (connect.*flag) {
            names << QStringLiteral("“%1”").arg(QString::fromStdString(connect.name));
        }
    }
    return names.join(QStringLiteral("、"));
}

// Empty when every listed password could be read and no id had to be renumbered.
QString secretWarningText(const std::vector<Connect>& listed) {
    QStringList warnings;
    if (const QString names = quotedNames(listed, &Connect::secretUnavailable); !names.isEmpty()) {
        warnings << QStringLiteral(
                        "凭据存储暂时无法读取，这些连接的密码未能载入：%1。保存时这些密码保持不变。")
                        .arg(names);
    }
    if (const QString names = quotedNames(listed, &Connect::idRenumbered); !names.isEmpty()) {
        warnings << QStringLiteral(
                        "这些连接的编号与前面的连接重复，已改用新编号，原编号下保存的密码不再用于它们：%1。")
                        .arg(names);
    }
    return warnings.join(QLatin1Char('\n'));
}

nlohmann::json connectArgument(const Connect& c) {
    return nlohmann::json::array({c});
}

}  // namespace

Conn::Conn(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("connectionsView"));

    auto* heading = new HeadingRow(QStringLiteral("集群"), this);
    count_ = new QLabel(countText(0), heading);
    count_->setObjectName(QStringLiteral("connectionCount"));
    heading->addWidget(count_);
    add_ = new QPushButton(QStringLiteral("添加集群"), heading);
    add_->setObjectName(QStringLiteral("addButton"));
    add_->setCursor(Qt::PointingHandCursor);
    heading->addWidget(add_);

    warningBox_ = new QFrame(this);
    warningBox_->setObjectName(QStringLiteral("secretWarningBox"));
    secretWarning_ = new QLabel(warningBox_);
    secretWarning_->setObjectName(QStringLiteral("secretWarning"));
    secretWarning_->setWordWrap(true);
    retrySecrets_ = new QPushButton(QStringLiteral("重新读取密码"), warningBox_);
    retrySecrets_->setObjectName(QStringLiteral("retrySecretsButton"));
    retrySecrets_->setCursor(Qt::PointingHandCursor);
    auto* warningLayout = new QHBoxLayout(warningBox_);
    warningLayout->setContentsMargins(8, 8, 8, 8);
    warningLayout->addWidget(secretWarning_, 1);
    warningLayout->addWidget(retrySecrets_, 0, Qt::AlignTop);
    warningBox_->hide();

    cardArea_ = new QWidget(this);
    cardArea_->setObjectName(QStringLiteral("cardArea"));
    grid_ = new QGridLayout(cardArea_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(kGap);
    grid_->setVerticalSpacing(kGap);
    for (int column = 0; column < kColumns; ++column) {
        grid_->setColumnStretch(column, 1);
    }
    empty_ = new QLabel(QStringLiteral("暂无数据"), cardArea_);
    empty_->setObjectName(QStringLiteral("emptyCards"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(96);
    grid_->addWidget(empty_, 0, 0, 1, kColumns);
    overlay_ = new LoadingOverlay(cardArea_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addWidget(warningBox_);
    layout->addWidget(cardArea_);
    layout->addStretch(1);

    drawer_ = new Drawer(this);
    form_ = new ConnectionForm(context_.runner, drawer_->body());
    drawer_->setBodyWidget(form_);
    test_ = new BusyButton(QStringLiteral("连接测试"));
    test_->setObjectName(QStringLiteral("testButton"));
    drawer_->addFooterWidget(test_);
    cancel_ = drawer_->addFooterButton(QStringLiteral("取消"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    save_ = new BusyButton(QStringLiteral("保存"));
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setPrimary(true);
    drawer_->addFooterWidget(save_);

    connect(add_, &QPushButton::clicked, this, [this] { openDrawer(Connect{}, false); });
    connect(retrySecrets_, &QPushButton::clicked, this, &Conn::retrySecrets);
    connect(test_, &QPushButton::clicked, this, &Conn::testForm);
    connect(cancel_, &QPushButton::clicked, drawer_, &Drawer::closeDrawer);
    connect(save_, &QPushButton::clicked, this, &Conn::saveForm);
    connect(&Theme::instance(), &Theme::changed, this, &Conn::restyle);
    restyle();

    loadList();
}

QList<ConnectionCard*> Conn::cards() const {
    return cards_;
}

// The user unlocked or restarted the store: it is asked again, once, for the whole list.
void Conn::retrySecrets() {
    retrySecrets_->setEnabled(false);
    context_.runner->call("config", "AppConfig", "RetryCredentialStore", nlohmann::json::array(), this,
                          [this](const bridge::Reply&) {
                              retrySecrets_->setEnabled(true);
                              loadList();
                          });
}

void Conn::loadList() {
    setCardsBusy(true);
    context_.runner->call(
        "config", "AppConfig", "GetConfig", nlohmann::json::array(), this,
        [this](const bridge::Reply& reply) {
            if (reply.ok()) {
                showList(listedConnections(reply.result));
                // The list is empty then; the next save keeps the file aside.
                if (reply.result.is_object() && reply.result.contains("loadError")) {
                    showToast(this, ToastKind::Error,
                              QString::fromStdString(reply.result.value("loadError", std::string())));
                }
            } else {
                showToast(this, ToastKind::Error, QString::fromStdString(*reply.error));
            }
            setCardsBusy(false);
            Q_EMIT listLoaded();
        });
}

void Conn::showList(std::vector<Connect> listed) {
    listed_ = std::move(listed);
    for (ConnectionCard* card : std::as_const(cards_)) {
        grid_->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        auto* card = new ConnectionCard(listed_[i], cardArea_);
        const int position = static_cast<int>(i);
        grid_->addWidget(card, position / kColumns, position % kColumns);
        connect(card, &ConnectionCard::selectRequested, this, &Conn::select);
        connect(card, &ConnectionCard::editRequested, this,
                [this](const Connect& record) { openDrawer(record, true); });
        connect(card, &ConnectionCard::deleteConfirmed, this, &Conn::deleteConnection);
        if (const auto known = serverTexts_.find(listed_[i].id); known != serverTexts_.end()) {
            card->setServerText(known->second);
        }
        cards_.append(card);
    }
    empty_->setVisible(listed_.empty());
    count_->setText(countText(listed_.size()));
    const QString warning = secretWarningText(listed_);
    secretWarning_->setText(warning);
    warningBox_->setVisible(!warning.isEmpty());
    retrySecrets_->setVisible(
        std::any_of(listed_.begin(), listed_.end(), [](const Connect& c) { return c.secretUnavailable; }));
    overlay_->raise();
}

void Conn::openDrawer(const Connect& record, bool editing) {
    editing_ = editing;
    form_->setRecord(record);
    drawer_->setTitle(editing ? QStringLiteral("编辑连接") : QStringLiteral("添加连接"));
    drawer_->openDrawer();
}

void Conn::testForm() {
    if (!form_->validate()) {
        showToast(this, ToastKind::Error,
                  form_->missesRequired() ? QStringLiteral("请填写所有必填字段")
                                          : QStringLiteral("请更正标红的字段"));
        return;
    }
    test_->setBusy(true);
    context_.runner->call("service", "ESService", "TestConnect", connectArgument(form_->record()), this,
                          [this](const bridge::Reply& reply) {
                              if (!reply.ok()) {
                                  showToast(this, ToastKind::Error, QString::fromStdString(*reply.error));
                              } else if (const QString failure = connectFailureOf(reply); failure.isEmpty()) {
                                  const QString server = serverLabelOf(reply);
                                  showToast(this, ToastKind::Success,
                                            server.isEmpty() ? QStringLiteral("连接成功")
                                                             : QStringLiteral("连接成功：") + server);
                              } else {
                                  showToast(this, ToastKind::Error, QStringLiteral("连接失败：") + failure);
                              }
                              test_->setBusy(false);
                              Q_EMIT testFinished();
                          });
}

void Conn::saveForm() {
    if (!form_->validate()) {
        showToast(this, ToastKind::Error,
                  form_->missesRequired() ? QStringLiteral("请填写所有必填字段")
                                          : QStringLiteral("请更正标红的字段"));
        return;
    }
    save_->setBusy(true);
    writeConnections(withSaved(listed_, form_->record(), editing_),
                     [this](bool written, const QString& saveError) {
                         save_->setBusy(false);
                         if (written) {
                             drawer_->closeDrawer();
                             loadList();
                             if (saveError.isEmpty()) {
                                 showToast(this, ToastKind::Success, QStringLiteral("保存成功"));
                             } else {
                                 showToast(this, ToastKind::Error, QStringLiteral("保存失败：") + saveError);
                             }
                         }
                         Q_EMIT saveFinished();
                     });
}

void Conn::deleteConnection(const Connect& connect) {
    // The current connection of the service stays whatever is deleted here.
    setCardsBusy(true);
    writeConnections(withoutId(listed_, connect.id), [this](bool written, const QString& saveError) {
        setCardsBusy(false);
        if (!written) {
            return;
        }
        loadList();
        if (saveError.isEmpty()) {
            showToast(this, ToastKind::Success, QStringLiteral("删除成功"));
        } else {
            showToast(this, ToastKind::Error, QStringLiteral("保存失败：") + saveError);
        }
    });
}

void Conn::writeConnections(std::vector<Connect> connects,
                            std::function<void(bool written, const QString& saveError)> done) {
    // Read right before writing, so settings saved elsewhere since the list was loaded survive.
    context_.runner->call(
        "config", "AppConfig", "GetConfig", nlohmann::json::array(), this,
        [this, connects = std::move(connects), done = std::move(done)](const bridge::Reply& stored) {
            if (!stored.ok() || !stored.result.is_object()) {
                showToast(this, ToastKind::Error,
                          stored.ok() ? QStringLiteral("无法读取已保存的设置")
                                      : QString::fromStdString(*stored.error));
                done(false, {});
                return;
            }
            nlohmann::json settings = stored.result;
            settings["connects"] = connects;
            context_.runner->call("config", "AppConfig", "SaveConfig", nlohmann::json::array({settings}),
                                  this, [this, done](const bridge::Reply& saved) {
                                      if (!saved.ok()) {
                                          showToast(this, ToastKind::Error,
                                                    QString::fromStdString(*saved.error));
                                          done(false, {});
                                          return;
                                      }
                                      done(true, failureTextOf(saved));
                                  });
        });
}

void Conn::select(const Connect& connect) {
    if (overlay_->isActive()) {
        return;
    }
    setCardsBusy(true);
    const auto finish = [this] {
        setCardsBusy(false);
        Q_EMIT selectionFinished();
    };
    context_.runner->call("service", "ESService", "TestConnect", connectArgument(connect), this,
                          [this, connect, finish](const bridge::Reply& tested) {
                              if (!tested.ok()) {
                                  showToast(this, ToastKind::Error, QString::fromStdString(*tested.error));
                                  finish();
                                  return;
                              }
                              if (const QString failure = connectFailureOf(tested); !failure.isEmpty()) {
                                  showToast(this, ToastKind::Error, QStringLiteral("连接失败：") + failure);
                                  finish();
                                  return;
                              }
                              context_.runner->call(
                                  "service", "ESService", "UseConnect", connectArgument(connect), this,
                                  [this, connect, finish](const bridge::Reply& set) {
                                      if (!set.ok()) {
                                          showToast(this, ToastKind::Error,
                                                    QString::fromStdString(*set.error));
                                          finish();
                                          return;
                                      }
                                      // A failed read of the server's version leaves the
                                      // connection current, only without the version shown.
                                      serverTexts_[connect.id] = serverLabelOf(set);
                                      if (ConnectionCard* card = cardOf(connect.id)) {
                                          card->setServerText(serverTexts_[connect.id]);
                                      }
                                      showToast(this, ToastKind::Success, QStringLiteral("连接成功"));
                                      context_.bus->publishMenuSelect(QStringLiteral("节点"));
                                      context_.bus->publishSelectNode(connect);
                                      finish();
                                  });
                          });
}

ConnectionCard* Conn::cardOf(std::int64_t id) const {
    for (ConnectionCard* card : cards_) {
        if (card->connection().id == id) {
            return card;
        }
    }
    return nullptr;
}

void Conn::setCardsBusy(bool busy) {
    busyCount_ = std::max(0, busyCount_ + (busy ? 1 : -1));
    overlay_->setActive(busyCount_ > 0);
}

void Conn::restyle() {
    const Palette& p = Theme::instance().palette();
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textSecondary.name()));
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textSecondary.name()));
    warningBox_->setStyleSheet(
        QStringLiteral(
            "QFrame#secretWarningBox { border: 1px solid %1; border-radius: 4px; margin-bottom: %2px; }"
            "QLabel#secretWarning { color: %1; border: none; }")
            .arg(p.warning.name())
            .arg(kGap));
    add_->setIcon(themedIcon(QStringLiteral("plus"), p.text));
}

}  // namespace varnel::frontend
