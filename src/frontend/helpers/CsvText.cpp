#include "frontend/helpers/CsvText.h"

#include <QStringList>

#include "frontend/helpers/JsonTexts.h"

namespace varnel::frontend {

namespace {

QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString csvText(const nlohmann::json& rows, const QList<Column>& columns) {
    QList<const Column*> kept;
    QStringList titles;
    for (const Column& column : columns) {
        if (!column.title.isEmpty()) {
            kept.append(&column);
            titles.append(csvField(column.title));
        }
    }
    QStringList lines;
    if (rows.is_array()) {
        for (const nlohmann::json& row : rows) {
            QStringList fields;
            for (const Column* column : kept) {
                const auto found = row.is_object() ? row.find(column->key) : row.end();
                fields.append(found == row.end() ? QString() : csvField(displayText(*found)));
            }
            lines.append(fields.join(QLatin1Char(',')));
        }
    }
    // The title line always ends in a line feed, so an empty list still gives "titles\n".
    return titles.join(QLatin1Char(',')) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

}  // namespace varnel::frontend
