#pragma once

#include <QWidget>
#include <nlohmann/json.hpp>

#include "frontend/shell/ViewContext.h"

class QLabel;

namespace varnel::frontend {

class AllocationDrawer;
class DataTable;
class LoadingOverlay;
class LoadSequence;
class UnassignedShards;

// The health figures of the current cluster, one row each, and the status colour for the
// title bar after every successful read. Loads at creation, on "refresh" and on every cluster
// selection (shown or not); a failed load keeps the figures shown before and tells nobody.
// Whenever the status is not green, a section below lists the unassigned shard copies and
// the disk watermarks; a click on a copy opens its allocation explanation in a drawer.
//
// Object names: "healthView", "refreshButton", "healthTable", "shardSection",
// "watermarkSummary" (and those of UnassignedShards and AllocationDrawer).
class Health : public QWidget {
    Q_OBJECT

public:
    Health(const ViewContext& context, QWidget* parent = nullptr);

    DataTable* table() const { return table_; }
    QWidget* shardSection() const { return shardSection_; }
    UnassignedShards* unassigned() const { return unassigned_; }
    AllocationDrawer* allocationDrawer() const { return drawer_; }

Q_SIGNALS:
    void loaded();        // a reply was applied or shown as an error
    void shardsLoaded();  // the shard section's replies were applied or shown as an error

private:
    void load(int ticket);
    void showRecord(const nlohmann::json& record);
    void loadShards(int ticket);
    void loadWatermarks(int ticket);

    ViewContext context_;
    DataTable* table_;
    LoadingOverlay* overlay_;
    LoadSequence* loads_;
    QWidget* shardSection_;
    QLabel* watermarks_;
    UnassignedShards* unassigned_;
    LoadingOverlay* shardOverlay_;
    LoadSequence* shardLoads_;
    int shardTicket_ = 0;  // the shard load whose replies still count
    AllocationDrawer* drawer_;
};

}  // namespace varnel::frontend
