#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include "frontend/widgets/Drawer.h"

class QLabel;

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

class DataTable;
class LoadingOverlay;
class Tag;

// Why one shard copy is not allocated: the cluster's verdict and explanation, then per node
// the deciders that said no, worst first (node, decision, decider, explanation); the whole
// explanation of the row clicked (the first at the start) reads below the table. It asks
// ExplainAllocation itself; only the reply of the newest request is shown.
//
// Object names: "allocationDrawer", "allocationShard", "allocationVerdict",
// "allocationExplanation", "allocationDecisions", "allocationDeciderDetail".
class AllocationDrawer : public Drawer {
    Q_OBJECT

public:
    AllocationDrawer(bridge::AsyncRunner* runner, QWidget* owner);

    void explain(const QString& index, qint64 shard, bool primary);
    // Forgets what is shown and drops replies still on their way (another cluster was chosen).
    void reset();

    DataTable* decisions() const { return decisions_; }

Q_SIGNALS:
    void explained();  // a reply was shown, as the explanation or as an error

private:
    void showExplanation(const nlohmann::json& explanation);
    void showDetail(int loadedRow);
    void restyle();

    bridge::AsyncRunner* runner_;
    int latest_ = 0;
    QLabel* shard_;
    Tag* verdict_;
    QLabel* explanation_;
    QLabel* decisionsTitle_;
    DataTable* decisions_;
    QLabel* detail_;
    LoadingOverlay* overlay_;
};

}  // namespace varnel::frontend
