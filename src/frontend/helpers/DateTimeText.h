#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <nlohmann/json.hpp>

namespace varnel::frontend {

// Local time as "2024-05-01 09:03:07"; an invalid point in time gives the empty text.
QString dateTimeText(const QDateTime& pointInTime);
// The same for milliseconds since 1970-01-01 UTC, given as a number or a numeric text (task
// start times); null and anything else give the empty text.
QString dateTimeText(const nlohmann::json& millisSinceEpoch);

// Milliseconds since 1970-01-01 UTC in the platform's local date and time format, with seconds.
QString localeDateTimeText(qint64 millisSinceEpoch, const QLocale& locale = QLocale::system());

}  // namespace varnel::frontend
