#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

#include "frontend/widgets/table/Column.h"

class QWidget;

namespace varnel::frontend {

// Positions in indexColumns().
enum IndexColumn {
    IndexNameColumn = 0,
    AliasColumn,
    HealthColumn,
    StatusColumn,
    PrimaryColumn,
    ReplicaColumn,
    DocsCountColumn,
    DocsDeletedColumn,
    StoreSizeColumn,
    ActionsColumn,
};

// Health and status share one mapping: "green" and "open" success, "yellow" warning, every
// other value (a missing one too) error.
TagKind indexStateTagKind(const nlohmann::json& value);

// The ten columns of the index table; `actionCell` makes the row action menu of a row.
QList<Column> indexColumns(std::function<QWidget*(const nlohmann::json& row)> actionCell = {});

}  // namespace varnel::frontend
