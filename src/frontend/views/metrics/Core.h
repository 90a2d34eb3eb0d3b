#pragma once

#include <QList>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "frontend/shell/ViewContext.h"

namespace varnel::frontend {

class CollapsePanel;
class DataTable;
class LoadingOverlay;
class LoadSequence;

// The cluster statistics of the current cluster, flattened and grouped by topic into six
// collapsible sections (all closed at first; open ones stay open across reloads). Loads at
// creation, on "refresh" and on every cluster selection (shown or not); a failed load keeps
// the statistics shown before.
//
// Object names: "metricsView", "refreshButton", "metricSections", "metricSection<N>" (the
// panels, N from 0) with a "metricTable" each.
class Core : public QWidget {
    Q_OBJECT

public:
    Core(const ViewContext& context, QWidget* parent = nullptr);

    const QList<CollapsePanel*>& panels() const { return panels_; }
    DataTable* table(int section) const { return tables_.value(section); }

Q_SIGNALS:
    void loaded();  // a reply was applied or shown as an error

private:
    void load(int ticket);
    void showStatistics(const nlohmann::json& statistics);

    ViewContext context_;
    QList<CollapsePanel*> panels_;
    QList<DataTable*> tables_;
    LoadingOverlay* overlay_;
    LoadSequence* loads_;
};

}  // namespace varnel::frontend
