#pragma once

#include <QWidget>
#include <nlohmann/json.hpp>

#include "frontend/shell/ViewContext.h"

class QLabel;
class QPushButton;

namespace varnel::frontend {

class DataTable;
class LoadingOverlay;
class LoadSequence;

// The nodes of the current cluster with their usage, the disk bar marked at the cluster's disk
// watermarks. Loads at creation, on "refresh" and on every cluster selection (shown or not);
// a failed load keeps the rows shown before.
//
// Object names: "nodesView", "refreshButton", "nodeCount", "exportButton", "nodeTable".
class Nodes : public QWidget {
    Q_OBJECT

public:
    Nodes(const ViewContext& context, QWidget* parent = nullptr);

    DataTable* table() const { return table_; }

Q_SIGNALS:
    void loaded();  // a reply was applied or shown as an error

private:
    void load(int ticket);
    void loadNodes(int ticket);
    void exportCsv();
    void restyle();

    ViewContext context_;
    QLabel* count_;
    QPushButton* export_;
    DataTable* table_;
    LoadingOverlay* overlay_;
    LoadSequence* loads_;
    int loadTicket_ = 0;
    nlohmann::json watermarks_;  // of GetDiskWatermarks; null when unknown
};

}  // namespace varnel::frontend
