#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "frontend/widgets/table/Column.h"

namespace varnel::frontend {

// The ten columns of the task table. `terminate` is called with the task id of the row whose
// "终止" button was pressed; the button is disabled on rows that cannot be cancelled, and on
// every row while `isProtected` says the connection is protected (with the reason as tooltip).
QList<Column> taskColumns(std::function<void(const QString& taskId)> terminate,
                          std::function<bool()> isProtected);

}  // namespace varnel::frontend
