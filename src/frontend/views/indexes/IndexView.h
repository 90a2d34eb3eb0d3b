#pragma once

#include <QMap>
#include <QString>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "frontend/shell/ViewContext.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varnel::frontend {

class AddDocumentDrawer;
class BusyButton;
class CreateIndexDrawer;
class DataTable;
class DumpDrawer;
class ExportDrawer;
class HoverMenuButton;
class LoadingOverlay;
class ResultDrawer;

// "索引": the indexes of the current cluster in a paged, sortable table with per-row actions,
// bulk delete, alias reading, CSV export and the create, add-document, export, dump and
// restore drawers.
// Nothing is loaded until the user searches; a cluster selection empties the lists. On a
// protected connection every action that changes the cluster is disabled with the reason as
// its tooltip (creating, bulk delete and the row actions that write); reading and exporting
// stay.
//
// Child object names: "indexCount", "indexSearch", "searchButton", "addIndexButton",
// "exportCsvButton", "readAliasesButton", "backupButton", "restoreDumpButton", "indexTable",
// "bulkActions" (its entry "bulkDelete"), "selectionCount".
class IndexView : public QWidget {
    Q_OBJECT

public:
    IndexView(const ViewContext& context, QWidget* parent = nullptr);

    void load();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyRows(nlohmann::json rows);
    void forgetCluster();
    void applyProtection();
    void readAliases();
    void exportCsv();
    void confirmBulkDelete();
    void deleteNext(QStringList names, int deleted, int epoch);
    void finishBulkDelete(int deleted, bool reload);
    void runRowAction(const QString& key, const QString& index, const QString& status);
    void callForDrawer(const std::string& operation, nlohmann::json args, const QString& index, bool reload);
    void confirmThenRun(const QString& content, const std::string& operation, const QString& index,
                        const QString& successToast);
    void setBusy(bool busy);
    void updateCounts();
    void fitSearchBox();
    QWidget* actionCell(const nlohmann::json& row);

    ViewContext context_;
    QLabel* count_;
    QLineEdit* search_;
    QPushButton* searchButton_;
    BusyButton* addIndex_;
    BusyButton* backupButton_;
    BusyButton* restoreButton_;
    QAction* bulkDelete_;
    DataTable* table_;
    LoadingOverlay* overlay_;
    HoverMenuButton* bulkButton_;
    QLabel* selection_;
    ResultDrawer* resultDrawer_;
    CreateIndexDrawer* createDrawer_;
    AddDocumentDrawer* addDocumentDrawer_;
    ExportDrawer* exportDrawer_;
    DumpDrawer* dumpDrawer_;
    QMap<QString, QString> aliases_;
    // Bumped by every cluster selection: replies and bulk steps of an earlier cluster must not
    // touch the lists of the new one.
    int clusterEpoch_ = 0;
    // Only the latest load fills the table, whatever order the replies arrive in.
    int loadSerial_ = 0;
    bool protected_ = false;
};

}  // namespace varnel::frontend
