#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <string>

#include "FakeCluster.h"
#include "frontend/shell/EventBus.h"
#include "frontend/widgets/feedback/Toast.h"

class QAbstractItemModelTester;
class QMenu;

namespace varnel {
class ESService;
}
namespace varnel::bridge {
class AsyncRunner;
}
namespace varnel::frontend {
class ConfirmDialog;
class DataTable;
class IndexView;
class JsonTableModel;
class LoadingOverlay;
class RowActionButton;
}  // namespace varnel::frontend

namespace varnel::test {

// The index view in a window of its own, over the real bridge and cluster service, talking to
// an in-process stand-in cluster; the known-index store and the downloads folder live in a
// temporary folder.
class IndexHarness {
public:
    explicit IndexHarness(bool connected = true);
    ~IndexHarness();

    fakecluster::FakeCluster& cluster() { return *cluster_; }
    ESService& service() { return *service_; }
    frontend::EventBus& bus() { return bus_; }
    QWidget* window() const { return window_.get(); }
    frontend::IndexView* view() const { return view_; }
    frontend::DataTable* table() const;
    frontend::JsonTableModel* model() const;
    QString folder() const { return dir_.path(); }
    QString downloads() const;

    template <class T>
    T* child(const QString& name) const {
        return window_->findChild<T*>(name);
    }

    void connectTo(fakecluster::FakeCluster& cluster);
    // Types the text into the search box and presses Enter; waits for the reply.
    void search(const QString& text = {});
    void clickSearch();
    // Waits until no call is in flight and the overlay has gone.
    bool waitIdle(int timeoutMs = 10000);

    // Texts of the toasts on screen, as "kind:text".
    QStringList toasts() const;
    bool hasToast(frontend::ToastKind kind, const QString& text) const;
    void clearToasts();

    QStringList shownColumn(const std::string& key) const;  // raw values of the rows on view
    frontend::RowActionButton* rowButton(const QString& index) const;
    // Opens the row's menu and clicks its entry; false when either is missing.
    bool chooseRowAction(const QString& index, const QString& key);
    static QMenu* openMenu(const QString& objectName);
    void tick(const QString& index);
    void clickHeader(int column);  // column index into indexColumns()
    frontend::ConfirmDialog* dialog() const;

    // Requests the stand-in received since the last clearRequests(), as "METHOD path".
    QStringList requests() const;
    QStringList requests(fakecluster::FakeCluster& cluster) const;
    int countOf(const QString& request) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<fakecluster::FakeCluster> cluster_;
    std::shared_ptr<ESService> service_;
    std::unique_ptr<bridge::AsyncRunner> runner_;
    frontend::EventBus bus_;
    std::unique_ptr<QWidget> window_;
    frontend::IndexView* view_ = nullptr;
    std::unique_ptr<QAbstractItemModelTester> modelTester_;
};

}  // namespace varnel::test
