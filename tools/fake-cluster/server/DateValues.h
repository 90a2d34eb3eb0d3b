#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Json.h"

namespace fakecluster {

// Dates as the cluster reads them by default (strict_date_optional_time||epoch_millis): an ISO date
// with optional time, fraction and offset, or a number of milliseconds since the epoch.
std::optional<std::int64_t> parseDateMillis(const nlohmann::json& value);
std::optional<std::int64_t> parseDateText(const std::string& text);

// A "time_zone" parameter: "Z", "UTC", "+08:00", "-0530", or one of a few fixed-offset zone names.
std::optional<std::int64_t> parseZoneOffsetMillis(const std::string& zone);

// Formats with a date pattern ("yyyy-MM-dd HH:mm") or a named format; empty: the default ISO form.
std::string formatDate(std::int64_t utcMillis, const std::string& format, std::int64_t offsetMillis);

// Calendar fields of a day count since 1970-01-01, and back.
struct CivilDate {
    std::int64_t year;
    int month;  // 1..12
    int day;    // 1..31
};
CivilDate civilFromDays(std::int64_t days);
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

constexpr std::int64_t kMillisPerDay = 86400000;

}  // namespace fakecluster
