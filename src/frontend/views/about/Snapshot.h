#pragma once

#include <QWidget>

#include "frontend/shell/ViewContext.h"

class QLabel;

namespace varnel::frontend {

// The place of a future feature: it only says that it is being built. It listens to cluster
// selections, as every cluster view does, and ignores them.
//
// Object names: "snapshotView", "headingTitle", "snapshotNotice".
class Snapshot : public QWidget {
    Q_OBJECT

public:
    Snapshot(const ViewContext& context, QWidget* parent = nullptr);

private:
    void restyle();

    QLabel* notice_;
};

}  // namespace varnel::frontend
