#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

#include "frontend/widgets/table/Column.h"

namespace varnel::frontend {

// The eleven columns of the node list, in their order, as the table and the CSV export use them.
// The disk bar carries the markers `diskMarkers` gives for a row, and its colour by them.
QList<Column> nodeColumns(std::function<QList<UsageMarker>(const nlohmann::json& row)> diskMarkers = {});

// The disk watermarks of GetDiskWatermarks as markers on one node's disk bar: low in orange,
// high and flood stage in red. A percentage lies where it says; a free-space limit ("10gb")
// where it falls on this node's disk, and nowhere when the disk's size is unknown.
QList<UsageMarker> diskWatermarkMarkers(const nlohmann::json& watermarks, const nlohmann::json& nodeRow);

// "字段: … | 查询: … | 请求: … | 段: …" from a node row's four memory figures, as the cluster
// wrote them.
QString nodeMemorySummary(const nlohmann::json& row);

}  // namespace varnel::frontend
