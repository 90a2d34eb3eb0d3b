#pragma once

#include <QWidget>
#include <nlohmann/json.hpp>

#include "frontend/shell/ViewContext.h"

class QLineEdit;

namespace varnel::frontend {

class DataTable;
class LoadingOverlay;
class LoadSequence;

// Where the shard copies of the current cluster lie: a row per node (name, roles, disk used
// against the disk watermarks, how many copies, primaries and replicas, which ones) and the
// unassigned copies in a row of their own, filtered by index name, sortable by disk. Loads at
// creation, on "refresh" and on every cluster selection; a failed load keeps the rows shown.
//
// Object names: "shardMapView", "refreshButton", "shardFilter", "shardMapTable".
class ShardMap : public QWidget {
    Q_OBJECT

public:
    ShardMap(const ViewContext& context, QWidget* parent = nullptr);

    DataTable* table() const { return table_; }

Q_SIGNALS:
    void loaded();  // the replies were applied or shown as an error

private:
    void load(int ticket);
    void showRows();

    ViewContext context_;
    QLineEdit* filter_;
    DataTable* table_;
    LoadingOverlay* overlay_;
    LoadSequence* loads_;
    int loadTicket_ = 0;
    nlohmann::json nodes_;       // of GetNodes
    nlohmann::json shards_;      // of GetShards
    nlohmann::json watermarks_;  // of GetDiskWatermarks; null when unknown
};

}  // namespace varnel::frontend
