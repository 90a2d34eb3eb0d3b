#include "DateValues.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fakecluster {

CivilDate civilFromDays(std::int64_t days) {
    // Howard Hinnant's days-to-civil algorithm, exact over the whole proleptic Gregorian calendar.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

namespace {

// Reads exactly `count` digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "+08:00", "-0530", "+08" or "Z" at the end of a date.
std::optional<std::int64_t> offsetSuffix(std::string_view text) {
    if (text == "Z" || text == "z") {
        return 0;
    }
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) {
        return std::nullopt;
    }
    const auto hours = digits(text, 1, 2);
    std::optional<int> minutes = 0;
    if (text.size() == 6 && text[3] == ':') {
        minutes = digits(text, 4, 2);
    } else if (text.size() == 5) {
        minutes = digits(text, 3, 2);
    } else if (text.size() != 3) {
        return std::nullopt;
    }
    if (!hours || !minutes || *hours > 18 || *minutes > 59) {
        return std::nullopt;
    }
    const std::int64_t millis = (*hours * 60LL + *minutes) * 60000;
    return text[0] == '-' ? -millis : millis;
}

}  // namespace

std::optional<std::int64_t> parseDateText(const std::string& text) {
    const std::string_view t(text);
    const auto year = digits(t, 0, 4);
    if (!year) {
        return std::nullopt;
    }
    int month = 1;
    int day = 1;
    std::size_t at = 4;
    if (at < t.size() && t[at] == '-') {
        const auto m = digits(t, at + 1, 2);
        if (!m) {
            return std::nullopt;
        }
        month = *m;
        at += 3;
        if (at < t.size() && t[at] == '-') {
            const auto d = digits(t, at + 1, 2);
            if (!d) {
                return std::nullopt;
            }
            day = *d;
            at += 3;
        }
    }
    std::int64_t millisOfDay = 0;
    if (at < t.size() && (t[at] == 'T' || t[at] == ' ')) {
        const auto hour = digits(t, at + 1, 2);
        if (!hour || *hour > 23) {
            return std::nullopt;
        }
        millisOfDay = *hour * 3600000LL;
        at += 3;
        for (const std::int64_t unit : {60000LL, 1000LL}) {
            if (at < t.size() && t[at] == ':') {
                const auto part = digits(t, at + 1, 2);
                if (!part || *part > 59) {
                    return std::nullopt;
                }
                millisOfDay += *part * unit;
                at += 3;
            }
        }
        if (at < t.size() && (t[at] == '.' || t[at] == ',')) {
            ++at;
            std::int64_t scale = 100;
            while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])) != 0) {
                millisOfDay += (t[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
        }
    }
    std::int64_t offset = 0;
    if (at < t.size()) {
        const auto suffix = offsetSuffix(t.substr(at));
        if (!suffix) {
            return std::nullopt;
        }
        offset = *suffix;
    }
    const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1]) {
        return std::nullopt;
    }
    return daysFromCivil(*year, month, day) * kMillisPerDay + millisOfDay - offset;
}

std::optional<std::int64_t> parseDateMillis(const nlohmann::json& value) {
    // Far enough for any calendar date, near enough that bucket arithmetic never overflows.
    constexpr std::int64_t kLimit = 8640000000000000;
    const auto within = [](std::int64_t millis) {
        return millis >= -kLimit && millis <= kLimit ? std::optional<std::int64_t>(millis) : std::nullopt;
    };
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kLimit)
                   ? std::optional<std::int64_t>(static_cast<std::int64_t>(value.get<std::uint64_t>()))
                   : std::nullopt;
    }
    if (value.is_number_integer()) {
        return within(value.get<std::int64_t>());
    }
    if (value.is_number_float()) {
        const double millis = value.get<double>();
        return std::fabs(millis) <= static_cast<double>(kLimit)
                   ? std::optional<std::int64_t>(static_cast<std::int64_t>(millis))
                   : std::nullopt;
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    if (auto parsed = parseDateText(text)) {
        return parsed;
    }
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long long millis = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() + text.size() ? within(millis) : std::nullopt;
}

std::optional<std::int64_t> parseZoneOffsetMillis(const std::string& zone) {
    static const std::array<std::pair<const char*, int>, 12> kNamed = {{{"UTC", 0},
                                                                        {"Etc/UTC", 0},
                                                                        {"GMT", 0},
                                                                        {"Etc/GMT", 0},
                                                                        {"Asia/Shanghai", 480},
                                                                        {"Asia/Chongqing", 480},
                                                                        {"Asia/Hong_Kong", 480},
                                                                        {"Asia/Taipei", 480},
                                                                        {"Asia/Singapore", 480},
                                                                        {"Asia/Tokyo", 540},
                                                                        {"Asia/Seoul", 540},
                                                                        {"PRC", 480}}};
    for (const auto& [name, minutes] : kNamed) {
        if (zone == name) {
            return minutes * 60000LL;
        }
    }
    std::string_view offset(zone);
    if (offset.starts_with("UTC") || offset.starts_with("GMT")) {
        offset.remove_prefix(3);
    }
    return offsetSuffix(offset);
}

namespace {

std::string padded(std::int64_t value, std::size_t width) {
    std::string text = std::to_string(value < 0 ? -value : value);
    if (text.size() < width) {
        text.insert(0, width - text.size(), '0');
    }
    return value < 0 ? "-" + text : text;
}

std::string offsetText(std::int64_t offsetMillis, bool colon, bool zulu) {
    if (offsetMillis == 0 && zulu) {
        return "Z";
    }
    const std::int64_t minutes = (offsetMillis < 0 ? -offsetMillis : offsetMillis) / 60000;
    return std::string(offsetMillis < 0 ? "-" : "+") + padded(minutes / 60, 2) + (colon ? ":" : "") +
           padded(minutes % 60, 2);
}

std::string namedPattern(const std::string& name) {
    if (name.empty() || name == "strict_date_optional_time" || name == "date_optional_time" ||
        name == "strict_date_time" || name == "date_time" || name == "strict_date_optional_time_nanos") {
        return "yyyy-MM-dd'T'HH:mm:ss.SSSXXX";
    }
    if (name == "strict_date_time_no_millis" || name == "date_time_no_millis") {
        return "yyyy-MM-dd'T'HH:mm:ssXXX";
    }
    if (name == "strict_date" || name == "date") {
        return "yyyy-MM-dd";
    }
    if (name == "basic_date") {
        return "yyyyMMdd";
    }
    if (name == "strict_date_hour_minute_second" || name == "date_hour_minute_second") {
        return "yyyy-MM-dd'T'HH:mm:ss";
    }
    if (name == "strict_date_hour_minute" || name == "date_hour_minute") {
        return "yyyy-MM-dd'T'HH:mm";
    }
    if (name == "strict_year_month" || name == "year_month") {
        return "yyyy-MM";
    }
    if (name == "strict_year" || name == "year") {
        return "yyyy";
    }
    if (name == "strict_hour_minute_second" || name == "hour_minute_second") {
        return "HH:mm:ss";
    }
    return name;
}

}  // namespace

std::string formatDate(std::int64_t utcMillis, const std::string& format, std::int64_t offsetMillis) {
    std::string first = format.substr(0, format.find("||"));
    if (first == "epoch_millis") {
        return std::to_string(utcMillis);
    }
    if (first == "epoch_second") {
        return std::to_string(utcMillis / 1000);
    }
    const std::string pattern = namedPattern(first);
    const std::int64_t local = utcMillis + offsetMillis;
    std::int64_t days = local / kMillisPerDay;
    std::int64_t millisOfDay = local % kMillisPerDay;
    if (millisOfDay < 0) {
        millisOfDay += kMillisPerDay;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char letter = pattern[i];
        if (letter == '\'') {
            const auto close = pattern.find('\'', i + 1);
            out += pattern.substr(i + 1, (close == std::string::npos ? pattern.size() : close) - i - 1);
            i = close == std::string::npos ? pattern.size() : close + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == letter) {
            ++run;
        }
        switch (letter) {
            case 'y':
            case 'u':
                out += run == 2 ? padded(date.year % 100, 2) : padded(date.year, run);
                break;
            case 'M':
                out += padded(date.month, run);
                break;
            case 'd':
                out += padded(date.day, run);
                break;
            case 'H':
                out += padded(millisOfDay / 3600000, run);
                break;
            case 'm':
                out += padded(millisOfDay / 60000 % 60, run);
                break;
            case 's':
                out += padded(millisOfDay / 1000 % 60, run);
                break;
            case 'S':
                out += padded(millisOfDay % 1000, 3).substr(0, run);
                break;
            case 'X':
                out += offsetText(offsetMillis, run >= 3, true);
                break;
            case 'x':
                out += offsetText(offsetMillis, run >= 3, false);
                break;
            case 'Z':
                out += offsetText(offsetMillis, run >= 5, run >= 4);
                break;
            default:
                out.append(run, letter);
        }
        i += run;
    }
    return out;
}

}  // namespace fakecluster
