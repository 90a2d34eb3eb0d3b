#include "frontend/helpers/JsonTexts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "backend/common/JsonText.h"
#include "frontend/helpers/JsonSyntax.h"

namespace varnel::frontend {

namespace {

bool countsAsAbsent(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return true;
        case nlohmann::json::value_t::boolean:
            return !value.get<bool>();
        case nlohmann::json::value_t::string:
            return value.get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::number_integer:
            return value.get<std::int64_t>() == 0;
        case nlohmann::json::value_t::number_unsigned:
            return value.get<std::uint64_t>() == 0;
        case nlohmann::json::value_t::number_float: {
            const double number = value.get<double>();
            return number == 0 || std::isnan(number);
        }
        default:
            return false;
    }
}

}  // namespace

QString prettyJson(const nlohmann::json& value) {
    if (countsAsAbsent(value)) {
        return {};
    }
    return QString::fromStdString(jsonText(value, 1));
}

bool isJson(const QString& text) {
    // A byte-order mark is not white space in JSON.
    if (text.startsWith(QChar(0xFEFF))) {
        return false;
    }
    return !jsonSyntaxError(text.toStdString());
}

QString numberText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    if (value == 0) {
        return QStringLiteral("0");
    }
    // Shortest round-trip digits, then laid out the way people read numbers: plain decimals
    // from 1e-6 up to 1e21, scientific beyond.
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string scientific(buffer.data(), result.ptr);
    const bool negative = scientific.front() == '-';
    if (negative) {
        scientific.erase(0, 1);
    }
    const auto ePos = scientific.find('e');
    std::string digits = scientific.substr(0, ePos);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);
    const int count = static_cast<int>(digits.size());
    std::string text;
    if (exponent >= 21 || exponent < -6) {
        text = digits.substr(0, 1);
        if (count > 1) {
            text += '.' + digits.substr(1);
        }
        text += exponent < 0 ? "e-" : "e+";
        text += std::to_string(std::abs(exponent));
    } else if (exponent >= count - 1) {
        text = digits + std::string(static_cast<std::size_t>(exponent - (count - 1)), '0');
    } else if (exponent >= 0) {
        text = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + '.' +
               digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
        text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return QString::fromStdString(negative ? '-' + text : text);
}

QString displayText(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return {};
        case nlohmann::json::value_t::string:
            return QString::fromStdString(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case nlohmann::json::value_t::number_integer:
            return QString::number(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return QString::number(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return numberText(value.get<double>());
        default:
            return QString::fromStdString(jsonText(value));
    }
}

}  // namespace varnel::frontend
