#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace varnel::frontend {

struct MetricDescription {
    const char* key;
    QString description;
};

// The described statistics under their flattened keys, in the table's order.
const std::vector<MetricDescription>& metricDescriptions();

// The Chinese description of a flattened statistics key, or "暂无说明" for one the table lacks.
QString metricDescription(const std::string& key);

}  // namespace varnel::frontend
