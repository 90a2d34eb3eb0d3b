#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include "frontend/widgets/table/Column.h"

namespace varnel::frontend {

// The eleven columns of the node list, in their order, as the table and the CSV export use them.
QList<Column> nodeColumns();

// "字段: … | 查询: … | 请求: … | 段: …" from a node row's four memory figures, as the cluster
// wrote them.
QString nodeMemorySummary(const nlohmann::json& row);

}  // namespace varnel::frontend
