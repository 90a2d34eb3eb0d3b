#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include "frontend/helpers/Flatten.h"

namespace varnel::frontend {

// One section of the metrics view: its title and the text its keys contain.
struct MetricSection {
    QString title;
    const char* selects;
};

// "节点", "内存", "索引", "文档", "分片", "存储", in this order.
const QList<MetricSection>& metricSections();

// The section's table rows: every flattened statistic whose key contains the section's text
// (case-sensitively), in flattened order, as {"key", "value"} objects.
nlohmann::json metricRows(const FlatEntries& statistics, const MetricSection& section);

// How a statistic reads in its cell: texts, numbers, booleans and null as everywhere else;
// arrays and objects as indented JSON put on one line, each run of layout white space one
// blank ([ "8.7.1", "8.6.2" ]). Byte counts and times stay raw numbers.
QString metricValueText(const nlohmann::json& value);

}  // namespace varnel::frontend
