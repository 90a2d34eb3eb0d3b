#pragma once

#include <QWidget>

#include "frontend/shell/ViewContext.h"

class QPushButton;

namespace varnel::frontend {

class CodeBlock;
class DataTable;
class Drawer;
class LoadingOverlay;

// The running tasks of the current cluster, one row per task, with "终止" on the cancellable
// ones and the cluster's reply to a cancellation in the drawer "结果". Loads at creation, on
// "refresh", after every cancellation and on every cluster selection (which first empties the
// view); never on a timer. On a protected connection "终止" is disabled on every row.
//
// Object names: "taskView", "refreshButton", "exportButton", "taskTable", "terminateButton"
// (one per row on view), "resultDrawer", "resultCode".
class Task : public QWidget {
    Q_OBJECT

public:
    Task(const ViewContext& context, QWidget* parent = nullptr);

    DataTable* table() const { return table_; }
    Drawer* resultDrawer() const { return drawer_; }
    CodeBlock* resultCode() const { return result_; }
    LoadingOverlay* overlay() const { return overlay_; }
    bool isBusy() const { return busy_; }

Q_SIGNALS:
    void loaded();     // a task list was applied or its failure shown
    void cancelled();  // a cancellation's outcome was shown

private:
    void load();
    void terminate(const QString& taskId);
    void resetForCluster();
    void setBusy(bool busy);
    void exportCsv();
    void restyle();

    ViewContext context_;
    QPushButton* export_;
    DataTable* table_;
    LoadingOverlay* overlay_;
    Drawer* drawer_;
    CodeBlock* result_;
    // Only the newest load is applied, and only the newest cancellation ends the busy state: a
    // reply that a cluster selection or a newer call has overtaken must not touch the view.
    int latestLoad_ = 0;
    int latestCancel_ = 0;
    bool busy_ = false;
};

}  // namespace varnel::frontend
