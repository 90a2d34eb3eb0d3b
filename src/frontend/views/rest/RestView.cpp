#include "frontend/views/rest/RestView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "backend/bridge/AsyncRunner.h"
#include "backend/common/JsonText.h"
#include "backend/types/ResultResp.h"
#include "frontend/helpers/Download.h"
#include "frontend/helpers/ProtectedConnection.h"
#include "frontend/helpers/ReplyFailure.h"
#include "frontend/shell/EventBus.h"
#include "frontend/shell/Theme.h"
#include "frontend/shell/WindowOperations.h"
#include "frontend/views/indexes/KnownIndexes.h"
#include "frontend/views/rest/ApiCompletion.h"
#include "frontend/views/rest/CurlCommand.h"
#include "frontend/views/rest/ExamplesDrawer.h"
#include "frontend/views/rest/HistoryDrawer.h"
#include "frontend/views/rest/RestCompletion.h"
#include "frontend/views/rest/RestHistory.h"
#include "frontend/widgets/BusyButton.h"
#include "frontend/widgets/HeadingRow.h"
#include "frontend/widgets/code/JsonEditor.h"
#include "frontend/widgets/feedback/ConfirmDialog.h"
#include "frontend/widgets/feedback/Toast.h"

namespace varnel::frontend {

namespace {

constexpr int kMethodWidth = 120;
constexpr int kRowHeight = 34;
constexpr int kPathMinWidth = 610;
constexpr int kEditorPixels = 14;
constexpr int kColumnGap = 20;
constexpr double kEditorHeightShare = 0.72;
constexpr int kAllowedWriteMinutes = 10;

QString reasonPhrase(int status) {
    switch (status) {
        case 200:
            return QStringLiteral("OK");
        case 201:
            return QStringLiteral("Created");
        case 400:
            return QStringLiteral("Bad Request");
        case 401:
            return QStringLiteral("Unauthorized");
        case 403:
            return QStringLiteral("Forbidden");
        case 404:
            return QStringLiteral("Not Found");
        case 405:
            return QStringLiteral("Method Not Allowed");
        case 408:
            return QStringLiteral("Request Timeout");
        case 409:
            return QStringLiteral("Conflict");
        case 413:
            return QStringLiteral("Payload Too Large");
        case 429:
            return QStringLiteral("Too Many Requests");
        case 500:
            return QStringLiteral("Internal Server Error");
        case 502:
            return QStringLiteral("Bad Gateway");
        case 503:
            return QStringLiteral("Service Unavailable");
        case 504:
            return QStringLiteral("Gateway Timeout");
        default:
            return {};
    }
}

// A failed reply names its status only inside the cluster's error document, when it is one.
std::optional<int> statusOfError(const std::string& err) {
    const nlohmann::json document = nlohmann::json::parse(err, nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto it = document.find("status");
    if (it == document.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    const auto status = it->get<std::int64_t>();
    if (status < 100 || status > 599) {
        return std::nullopt;
    }
    return static_cast<int>(status);
}

QString statusText(std::optional<int> status, qint64 elapsedMs) {
    QString text;
    if (status) {
        text = QString::number(*status);
        if (const QString reason = reasonPhrase(*status); !reason.isEmpty()) {
            text += QLatin1Char(' ') + reason;
        }
        text += QStringLiteral(" · ");
    }
    return text + QStringLiteral("%1 ms").arg(elapsedMs);
}

}  // namespace

QString RestView::tipText() {
    return QStringLiteral("{\"tip\": \"响应结果，支持搜索\"}");
}

QStringList RestView::methods() {
    return {QStringLiteral("GET"),   QStringLiteral("POST"),  QStringLiteral("PUT"),
            QStringLiteral("HEAD"),  QStringLiteral("PATCH"), QStringLiteral("OPTIONS"),
            QStringLiteral("DELETE")};
}

RestView::RestView(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("restView"));

    auto* heading = new HeadingRow(QStringLiteral("REST"), this);
    description_ = new QLabel(
        QStringLiteral("一个 Restful 调试工具，支持格式化/DSL提示补全/示例/下载/历史缓存"), heading);
    description_->setObjectName(QStringLiteral("restDescription"));
    heading->addWidget(description_);
    // The endpoint the path names, as it is typed, and its documentation page.
    apiName_ = new QLabel(heading);
    apiName_->setObjectName(QStringLiteral("apiName"));
    apiName_->setTextFormat(Qt::PlainText);
    heading->addWidget(apiName_);
    docButton_ = new QPushButton(QStringLiteral("?"), heading);
    docButton_->setObjectName(QStringLiteral("docButton"));
    docButton_->setToolTip(QStringLiteral("打开该接口的文档（F1）"));
    docButton_->setCursor(Qt::PointingHandCursor);
    docButton_->setFixedSize(24, 24);
    docButton_->setEnabled(false);
    heading->addWidget(docButton_);

    auto* requestRow = new QWidget(this);
    buildRequestRow(requestRow);

    const EditorScheme initial =
        Theme::instance().name() == ThemeName::Light ? EditorScheme::Light : EditorScheme::Dark;
    body_ = new JsonEditor(this);
    body_->setObjectName(QStringLiteral("bodyEditor"));
    body_->setFontPixelSize(kEditorPixels);
    body_->setFormatOnPaste(true);
    apiCompletion_ = new ApiCompletion(context_.runner, method_, path_, body_, this);
    body_->setCompletionSource([this](const QString& word) {
        return apiCompletion_->bodyEntries(word, [](const QString& w) { return dslCompletions(w); });
    });

    viewer_ = new JsonEditor(this);
    viewer_->setObjectName(QStringLiteral("responseViewer"));
    viewer_->setFontPixelSize(kEditorPixels);
    viewer_->setText(tipText());
    setEditorScheme(initial);

    status_ = new QLabel(viewer_);
    status_->setObjectName(QStringLiteral("replyStatus"));
    status_->setAttribute(Qt::WA_TransparentForMouseEvents);
    status_->hide();
    viewer_->installEventFilter(this);

    auto* editors = new QHBoxLayout();
    editors->setContentsMargins(0, 0, 0, 0);
    editors->setSpacing(kColumnGap);
    editors->addWidget(body_, 1);
    editors->addWidget(viewer_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(requestRow);
    layout->addLayout(editors);
    layout->addStretch(1);

    examples_ = new ExamplesDrawer(this);
    historyDrawer_ = new HistoryDrawer(this);
    history_ = new RestHistory(context_.runner, this);

    connect(send_, &QPushButton::clicked, this, &RestView::send);
    connect(examplesButton_, &QPushButton::clicked, examples_, &Drawer::openDrawer);
    connect(historyButton_, &QPushButton::clicked, historyDrawer_, &Drawer::openDrawer);
    connect(exportButton_, &QPushButton::clicked, this, &RestView::exportReply);
    connect(curlButton_, &QPushButton::clicked, this, &RestView::copyAsCurl);
    connect(allowWrites_, &QPushButton::clicked, this, &RestView::confirmAllowWrites);
    writesAllowance_ = new QTimer(this);
    writesAllowance_->setSingleShot(true);
    connect(writesAllowance_, &QTimer::timeout, this, [this] { showWriteProtection(false); });
    connect(historyDrawer_, &HistoryDrawer::entryChosen, this, &RestView::reuse);
    connect(history_, &RestHistory::changed, this,
            [this] { historyDrawer_->setEntries(history_->entries()); });
    connect(history_, &RestHistory::failed, this,
            [this](const QString& message) { showToast(this, ToastKind::Error, message); });
    connect(&Theme::instance(), &Theme::changed, this, &RestView::restyle);
    restyle();

    context_.bus->onSelectNode(this, [this](const Connect&) {
        // A request still out was sent to the former cluster: its reply must not show under
        // the new one.
        ++lastSerial_;
        showReplyAsText(false);
        viewer_->setText(tipText());
        status_->hide();
        finishSending();
        // The service ends an allowance when the connection changes.
        ++selections_;
        writesAllowance_->stop();
        showWriteProtection(false);
    });
    showWriteProtection(false);
    context_.bus->onUpdateTheme(this, [this](const QString& name) {
        themeChosen_ = true;
        setEditorScheme(name == QLatin1String("dark") ? EditorScheme::Dark : EditorScheme::Light);
    });

    context_.runner->call("config", "AppConfig", "GetConfig", nlohmann::json::array(), this,
                          [this](const bridge::Reply& reply) {
                              // A theme flipped meanwhile in the settings view is newer.
                              if (themeChosen_ || !reply.ok() || !reply.result.is_object()) {
                                  return;
                              }
                              const auto theme = reply.result.find("theme");
                              const bool light = theme != reply.result.end() && theme->is_string() &&
                                                 theme->get_ref<const std::string&>() == "light";
                              setEditorScheme(light ? EditorScheme::Light : EditorScheme::Dark);
                          });
    history_->load();

    // For the built-in lists: the index names as stored now.
    pathSource_ = pathWords() + KnownIndexes::load();
    // "." belongs to index names ("logs-2024.05.01") and column names ("docs.count").
    path_->setCompletionSource(
        [this](const QString& word) {
            return apiCompletion_->pathEntries(
                word, [this](const QString& w) { return pathCompletions(pathSource_, w); });
        },
        QStringLiteral("_$-."));
    // F1 and the "?" button: the documentation page of the endpoint the path names.
    const auto openDocumentation = [this] {
        apiCompletion_->openDocumentation([this](const QString& url) {
            if (context_.window != nullptr) {
                context_.window->openUrl(url);
            }
        });
    };
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WidgetWithChildrenShortcut);
    connect(help, &QShortcut::activated, this, openDocumentation);
    connect(docButton_, &QPushButton::clicked, this, openDocumentation);
    // Asked once typing pauses, not on every key.
    describeTimer_ = new QTimer(this);
    describeTimer_->setSingleShot(true);
    describeTimer_->setInterval(150);
    connect(describeTimer_, &QTimer::timeout, this, &RestView::describePath);
    connect(path_, &QsciScintilla::textChanged, describeTimer_, qOverload<>(&QTimer::start));
    connect(method_, &QComboBox::currentTextChanged, describeTimer_, qOverload<>(&QTimer::start));
}

void RestView::describePath() {
    const QString asked = method_->currentText() + QLatin1Char(' ') + path_->text();
    apiCompletion_->describe([this, asked](const QString& api, const QString& url) {
        // An answer for a path typed over since is dropped; the newer question answers.
        if (asked != method_->currentText() + QLatin1Char(' ') + path_->text()) {
            return;
        }
        apiName_->setText(api);
        docButton_->setEnabled(!url.isEmpty());
        docButton_->setToolTip(url.isEmpty() ? QStringLiteral("路径未对应已知的接口")
                                             : QStringLiteral("打开 %1 的文档（F1）").arg(api));
    });
}

void RestView::buildRequestRow(QWidget* row) {
    method_ = new QComboBox(row);
    method_->setObjectName(QStringLiteral("methodSelect"));
    method_->addItems(methods());
    method_->setFixedSize(kMethodWidth, kRowHeight);

    path_ = new CodeEditor(row);
    path_->setObjectName(QStringLiteral("pathEditor"));
    path_->setSingleLine(true);
    path_->setFontPixelSize(kEditorPixels);
    path_->setScheme(EditorScheme::Dark);
    path_->setPlaceholderText(QStringLiteral("输入url path，以/开头"));
    path_->setFixedHeight(kRowHeight);
    path_->setMinimumWidth(kPathMinWidth);

    send_ = new BusyButton(QStringLiteral("Send"), QStringLiteral("send"), row);
    send_->setObjectName(QStringLiteral("sendButton"));
    send_->setPrimary(true);
    examplesButton_ = new BusyButton(QStringLiteral("ES查询示例"), QStringLiteral("book"), row);
    examplesButton_->setObjectName(QStringLiteral("examplesButton"));
    historyButton_ = new BusyButton(QStringLiteral("历史记录"), QStringLiteral("history"), row);
    historyButton_->setObjectName(QStringLiteral("historyButton"));
    exportButton_ = new BusyButton(QStringLiteral("导出结果"), QStringLiteral("arrow-down"), row);
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    curlButton_ = new BusyButton(QStringLiteral("复制为 cURL"), QStringLiteral("terminal-2"), row);
    curlButton_->setObjectName(QStringLiteral("copyCurlButton"));
    allowWrites_ = new BusyButton(QStringLiteral("允许写入 10 分钟"), QStringLiteral("lock-open"), row);
    allowWrites_->setObjectName(QStringLiteral("allowWritesButton"));
    allowWrites_->setToolTip(QStringLiteral("只读连接：允许控制台在 10 分钟内发送修改集群的请求"));

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(method_);
    layout->addWidget(path_, 1);
    for (BusyButton* button :
         {send_, examplesButton_, historyButton_, exportButton_, curlButton_, allowWrites_}) {
        button->setFixedHeight(kRowHeight);
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
    }
}

void RestView::send() {
    if (sending_) {
        return;
    }
    sending_ = true;
    send_->setBusy(true);
    status_->hide();
    showReplyAsText(false);
    viewer_->setText(QStringLiteral("{}"));

    QString path = path_->text();
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
        path_->setText(path);
        path_->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    }
    // What was sent is what the history records, whatever is typed while waiting.
    History sent;
    sent.method = method_->currentText().toStdString();
    sent.path = path.toStdString();
    sent.dsl = body_->text().toStdString();

    const quint64 serial = ++lastSerial_;
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    context_.runner->call("service", "ESService", "Search",
                          nlohmann::json::array({sent.method, sent.path, sent.dsl}), this,
                          [this, serial, sent, timer](const bridge::Reply& reply) {
                              handleReply(serial, sent, timer->elapsed(), reply);
                          });
}

void RestView::handleReply(quint64 serial, const History& sent, qint64 elapsedMs,
                           const bridge::Reply& reply) {
    // A reply overtaken by a cluster switch or a newer request no longer belongs in the viewer;
    // the history still records it, since the request was sent and answered.
    const bool latest = serial == lastSerial_;
    // The reply's JSON arrives as text: a reply of any size is shown without ever being a value.
    std::optional<TextResultParts> result;
    std::string fromValue;
    QString failure;
    if (!reply.ok()) {
        failure = QString::fromStdString(*reply.error);
    } else {
        try {
            if (reply.resultText.empty()) {
                ResultResp record = reply.result.get<ResultResp>();
                const long status = reply.result.is_object() ? reply.result.value("status", 0L) : 0L;
                fromValue = toJsonText({record.result.is_null() ? std::string() : jsonText(record.result),
                                        std::move(record.err), status});
            }
            result = textResultParts(reply.resultText.empty() ? fromValue : reply.resultText);
            if (!result) {
                failure = QStringLiteral("cannot decode the reply of the request");
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty()) {
        if (latest) {
            showToast(this, ToastKind::Error, failure);
            finishSending();
        }
        return;
    }
    if (latest) {
        // The exchange's own status; a record without one still names it in an error document.
        const std::optional<int> status = result->status > 0
                                              ? std::optional<int>(static_cast<int>(result->status))
                                              : statusOfError(result->err);
        if (!result->err.empty()) {
            showReplyAsText(false);
            viewer_->setText(QString::fromStdString(jsonText(nlohmann::json(result->err))));
            showStatus(statusText(status, elapsedMs), false);
            if (QString::fromStdString(result->err).startsWith(QStringLiteral("只读连接"))) {
                showToast(this, ToastKind::Warning, QString::fromStdString(result->err));
            }
        } else {
            const std::string_view shown = result->result;
            const nlohmann::json text =
                shown.starts_with('"') ? nlohmann::json::parse(shown, nullptr, false) : nlohmann::json();
            if (text.is_string()) {
                // A _cat table or other text reply, shown exactly as the cluster sent it.
                showReplyAsText(true);
                viewer_->setText(QString::fromStdString(text.get_ref<const std::string&>()));
            } else {
                showReplyAsText(false);
                viewer_->setUtf8Text(writeIndentedJson(shown, 2, [](std::string_view) {}),
                                     [shown](const auto& put) { writeIndentedJson(shown, 2, put); });
            }
            showStatus(statusText(status, elapsedMs), true);
        }
        finishSending();
    }
    // Every request a cluster answered, a 404 as much as a 200, is one the user may want again;
    // one refused before it was sent (no cluster, a protected one) is not.
    if (result->status > 0) {
        History entry = sent;
        entry.time = QDateTime::currentMSecsSinceEpoch();
        history_->add(std::move(entry));
    }
}

void RestView::showReplyAsText(bool text) {
    replyIsText_ = text;
    viewer_->setJsonColouring(!text);
    viewer_->setValidationEnabled(!text);
}

void RestView::finishSending() {
    sending_ = false;
    send_->setBusy(false);
}

void RestView::showStatus(const QString& text, bool success) {
    const Palette& p = Theme::palette(viewer_->effectiveScheme());
    status_->setText(text);
    status_->setStyleSheet(
        QStringLiteral("QLabel#replyStatus { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: 4px; padding: 1px 6px; }")
            .arg((success ? p.success : p.error).name(), p.codeBackground.name(), p.border.name()));
    status_->setProperty("success", success);
    status_->adjustSize();
    status_->show();
    placeStatus();
}

void RestView::placeStatus() {
    // Bottom right, clear of the scroll bar and of the find box at the top.
    const int right = viewer_->viewport()->geometry().right();
    const int bottom = viewer_->viewport()->geometry().bottom();
    status_->move(std::max(0, right - status_->width() - 8), std::max(0, bottom - status_->height() - 8));
    status_->raise();
}

void RestView::reuse(const History& entry) {
    const int methodIndex = method_->findText(QString::fromStdString(entry.method));
    if (methodIndex >= 0) {
        method_->setCurrentIndex(methodIndex);
    } else {
        // A method written into the file by hand still comes back as it was.
        method_->addItem(QString::fromStdString(entry.method));
        method_->setCurrentIndex(method_->count() - 1);
    }
    path_->setText(QString::fromStdString(entry.path));
    path_->setCursorPosition(0, 0);
    body_->setText(QString::fromStdString(entry.dsl));
    body_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
}

void RestView::exportReply() {
    if (replyIsText_) {
        saveTextAsDownload(this, viewer_->text(), QStringLiteral("response.txt"),
                           QStringLiteral("text/plain"));
    } else {
        saveTextAsDownload(this, viewer_->text(), QStringLiteral("response.json"),
                           QStringLiteral("application/json"));
    }
}

void RestView::copyAsCurl() {
    const std::optional<Connect>& connect = context_.bus->lastSelectedNode();
    if (!connect) {
        showToast(this, ToastKind::Warning, QStringLiteral("请先选择一个集群"));
        return;
    }
    QApplication::clipboard()->setText(
        curlCommand(method_->currentText(), *connect, path_->text(), body_->text()));
    showToast(this, ToastKind::Success, QStringLiteral("已复制 cURL 命令"));
}

bool RestView::writesAllowed() const {
    return writesAllowance_->isActive();
}

void RestView::confirmAllowWrites() {
    const std::optional<Connect>& connect = context_.bus->lastSelectedNode();
    if (!connect || !connect->readOnly || writesAllowed()) {
        return;
    }
    const QString cluster = QString::fromStdString(connect->name);
    const ConfirmOptions options{
        QStringLiteral("允许写入"),
        QStringLiteral(
            "确定在接下来的 10 分钟内允许控制台修改集群【%1】吗？这期间发送的请求会真正改变这个集群。")
            .arg(cluster),
        QStringLiteral("允许写入"), QStringLiteral("取消")};
    askConfirmation(this, options, [this, cluster] {
        allowWrites_->setBusy(true);
        const quint64 selection = selections_;
        context_.runner->call(
            "service", "ESService", "AllowWrites", nlohmann::json::array({kAllowedWriteMinutes}), this,
            [this, selection, cluster](const bridge::Reply& reply) {
                allowWrites_->setBusy(false);
                if (const QString failure = replyFailure(reply); !failure.isEmpty()) {
                    showToast(this, ToastKind::Error, QStringLiteral("无法允许写入：") + failure);
                    return;
                }
                const auto* info = reply.result.is_object() && reply.result.contains("result")
                                       ? &reply.result["result"]
                                       : nullptr;
                const auto seconds = info != nullptr && info->is_object() ? info->value("secondsLeft", 0) : 0;
                // A selection meanwhile ended the allowance on the service.
                if (selection != selections_ || seconds <= 0) {
                    return;
                }
                writesAllowance_->start(static_cast<int>(std::min(seconds, kAllowedWriteMinutes * 60)) *
                                        1000);
                showWriteProtection(true);
                showToast(this, ToastKind::Success,
                          QStringLiteral("已允许在集群【%1】上写入 10 分钟").arg(cluster));
            });
    });
}

void RestView::showWriteProtection(bool writesAllowed) {
    allowWrites_->setVisible(currentConnectionProtected(context_.bus));
    allowWrites_->setEnabled(!writesAllowed);
    allowWrites_->setText(writesAllowed ? QStringLiteral("写入已允许（至 %1）")
                                              .arg(QDateTime::currentDateTime()
                                                       .addMSecs(writesAllowance_->remainingTime())
                                                       .toString(QStringLiteral("HH:mm")))
                                        : QStringLiteral("允许写入 10 分钟"));
}

void RestView::setEditorScheme(EditorScheme scheme) {
    body_->setScheme(scheme);
    viewer_->setScheme(scheme);
    if (status_ != nullptr && status_->isVisible()) {
        showStatus(status_->text(), status_->property("success").toBool());
    }
}

void RestView::fitEditorsToWindow() {
    const int height = static_cast<int>(std::lround(window()->height() * kEditorHeightShare));
    body_->setFixedHeight(height);
    viewer_->setFixedHeight(height);
}

void RestView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (watchedWindow_ != window()) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    fitEditorsToWindow();
}

bool RestView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == watchedWindow_) {
            fitEditorsToWindow();
        } else if (watched == viewer_ && status_->isVisible()) {
            placeStatus();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RestView::restyle() {
    const Palette& p = Theme::instance().palette();
    description_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textSecondary.name()));
    apiName_->setStyleSheet(QStringLiteral("color: %1; margin-left: 12px;").arg(p.primary.name()));
}

}  // namespace varnel::frontend
