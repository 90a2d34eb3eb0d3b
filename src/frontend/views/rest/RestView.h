#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "backend/types/History.h"
#include "frontend/shell/ViewContext.h"
#include "frontend/widgets/code/CodeEditor.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace varnel::bridge {
struct Reply;
}

namespace varnel::frontend {

class ApiCompletion;
class BusyButton;
class ExamplesDrawer;
class HistoryDrawer;
class JsonEditor;
class RestHistory;

// The REST console: a method, a path and a body sent as they are to the current cluster, the
// reply in a JSON viewer beside the body, a searchable history of answered requests, example
// bodies, the reply saved as a file and the request copied as a curl command.
//
// On a protected connection the service refuses every changing request; the refusal shows in
// the viewer and as a toast, and "允许写入 10 分钟" lifts the protection for the console's
// requests after a confirmation that names the cluster, until the time is up or another
// cluster is selected.
//
// The heading names the endpoint the path matches as it is typed ("apiName"), with "docButton"
// and F1 opening its documentation page.
//
// Child object names: "restDescription", "apiName", "docButton", "methodSelect", "pathEditor", "sendButton",
// "examplesButton", "historyButton", "exportButton", "copyCurlButton", "allowWritesButton",
// "bodyEditor", "responseViewer", "replyStatus", and the drawers "examplesDrawer",
// "historyDrawer".
class RestView : public QWidget {
    Q_OBJECT

public:
    static QString tipText();  // what the viewer shows before the first reply
    static QStringList methods();

    explicit RestView(const ViewContext& context, QWidget* parent = nullptr);

    bool isSending() const { return sending_; }
    bool writesAllowed() const;
    RestHistory* history() const { return history_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildRequestRow(QWidget* row);
    void send();
    void handleReply(quint64 serial, const History& sent, qint64 elapsedMs, const bridge::Reply& reply);
    void finishSending();
    void showStatus(const QString& text, bool success);
    // Text replies (a _cat table) are shown as sent: no JSON colouring, no JSON checks.
    void showReplyAsText(bool text);
    void placeStatus();
    void reuse(const History& entry);
    void exportReply();
    void copyAsCurl();
    void confirmAllowWrites();
    void showWriteProtection(bool writesAllowed);
    void setEditorScheme(EditorScheme scheme);
    void fitEditorsToWindow();
    void restyle();
    void describePath();

    ViewContext context_;
    QComboBox* method_ = nullptr;
    CodeEditor* path_ = nullptr;
    BusyButton* send_ = nullptr;
    BusyButton* examplesButton_ = nullptr;
    BusyButton* historyButton_ = nullptr;
    BusyButton* exportButton_ = nullptr;
    BusyButton* curlButton_ = nullptr;
    BusyButton* allowWrites_ = nullptr;
    QTimer* writesAllowance_ = nullptr;  // runs while the service allows the console to write
    QLabel* description_ = nullptr;
    QLabel* apiName_ = nullptr;
    QPushButton* docButton_ = nullptr;
    QTimer* describeTimer_ = nullptr;
    JsonEditor* body_ = nullptr;
    JsonEditor* viewer_ = nullptr;
    QLabel* status_ = nullptr;
    ExamplesDrawer* examples_ = nullptr;
    HistoryDrawer* historyDrawer_ = nullptr;
    RestHistory* history_ = nullptr;
    QPointer<QWidget> watchedWindow_;

    ApiCompletion* apiCompletion_ = nullptr;
    QStringList pathSource_;  // the path words and the index names known at creation
    bool sending_ = false;
    bool replyIsText_ = false;  // what the viewer shows is the reply's text, not its JSON
    quint64 lastSerial_ = 0;    // counts requests and cluster switches; a reply shows only if still current
    bool themeChosen_ = false;
    quint64 selections_ = 0;  // an allowance granted for an earlier cluster is not shown
};

}  // namespace varnel::frontend
