#include "frontend/helpers/DateTimeText.h"

#include <cmath>

namespace varnel::frontend {

namespace {

// Beyond this QDateTime's range ends; such a value is no point in time a cluster reports.
constexpr double maxMillis = 8.64e15;

}  // namespace

QString dateTimeText(const QDateTime& pointInTime) {
    if (!pointInTime.isValid()) {
        return {};
    }
    return pointInTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString dateTimeText(const nlohmann::json& millisSinceEpoch) {
    double millis = 0;
    if (millisSinceEpoch.is_number()) {
        millis = millisSinceEpoch.get<double>();
    } else if (millisSinceEpoch.is_string()) {
        bool ok = false;
        millis =
            QString::fromStdString(millisSinceEpoch.get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (!ok) {
            return {};
        }
    } else {
        return {};
    }
    if (!std::isfinite(millis) || std::fabs(millis) > maxMillis) {
        return {};
    }
    return dateTimeText(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(millis))));
}

QString localeDateTimeText(qint64 millisSinceEpoch, const QLocale& locale) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millisSinceEpoch).toLocalTime();
    if (!local.isValid()) {
        return {};
    }
    // The short format keeps the locale's order and separators but drops the seconds, which a
    // request history needs to tell entries apart.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QLatin1Char('s'))) {
        timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    }
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), timeFormat);
}

}  // namespace varnel::frontend
