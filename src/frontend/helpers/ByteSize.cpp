#include "frontend/helpers/ByteSize.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>

#include "frontend/helpers/JsonTexts.h"

namespace varnel::frontend {

namespace {

std::optional<double> numberOf(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok) {
            return number;
        }
    }
    return std::nullopt;
}

}  // namespace

QString byteSizeText(const nlohmann::json& value, int decimals) {
    const std::optional<double> bytes = numberOf(value);
    if (!bytes || !std::isfinite(*bytes)) {
        return {};
    }
    if (*bytes == 0) {
        return QStringLiteral("0 Bytes");
    }
    static const QStringList units = {QStringLiteral("B"),  QStringLiteral("KB"), QStringLiteral("MB"),
                                      QStringLiteral("GB"), QStringLiteral("TB"), QStringLiteral("PB"),
                                      QStringLiteral("EB"), QStringLiteral("ZB"), QStringLiteral("YB")};
    // Negative sizes and fractions of a byte do not occur in listings; they keep their sign
    // and stay in bytes rather than producing an unknown unit.
    const double magnitude = std::fabs(*bytes);
    int exponent = 0;
    double scale = 1;
    while (exponent + 1 < units.size() && scale * 1024 <= magnitude) {
        scale *= 1024;
        ++exponent;
    }
    const int places = std::clamp(decimals, 0, 20);
    QString number = QString::number(magnitude / scale, 'f', places);
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0'))) {
            number.chop(1);
        }
        if (number.endsWith(QLatin1Char('.'))) {
            number.chop(1);
        }
    }
    if (*bytes < 0) {
        number.prepend(QLatin1Char('-'));
    }
    return number + QLatin1Char(' ') + units.at(exponent);
}

std::optional<double> byteCountOf(const nlohmann::json& value) {
    if (auto plain = numberOf(value)) {
        return plain;
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toLower();
    static const std::pair<const char*, double> kUnits[] = {
        {"pb", 1125899906842624.0}, {"tb", 1099511627776.0}, {"gb", 1073741824.0},
        {"mb", 1048576.0},          {"kb", 1024.0},          {"b", 1.0}};
    for (const auto& [suffix, factor] : kUnits) {
        const QString unit = QString::fromLatin1(suffix);
        if (text.size() > unit.size() && text.endsWith(unit)) {
            bool ok = false;
            const double number = text.left(text.size() - unit.size()).toDouble(&ok);
            return ok && number >= 0 ? std::optional<double>(number * factor) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace varnel::frontend
