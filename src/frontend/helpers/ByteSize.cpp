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

}  // namespace varnel::frontend
