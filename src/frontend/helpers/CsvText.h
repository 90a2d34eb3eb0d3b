#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include "frontend/widgets/table/Column.h"

namespace varnel::frontend {

// CSV of the rows under the titled columns: a title line, then one line per row of raw values
// (null or missing as an empty field). Fields holding a comma, a double quote or a line break
// are quoted with inner quotes doubled; lines are separated by LF with none after the last
// row (an empty list gives the title line and its LF); no BOM.
QString csvText(const nlohmann::json& rows, const QList<Column>& columns);

}  // namespace varnel::frontend
