/*
 * Turns rows of named values into a tabular listing, as JSON or as aligned text. renderCat drives
 * the work: it checks the format, answers help from the column list alone, fills gaps in the rows,
 * sorts them, picks the columns to show and writes the result. Gaps must be filled before sorting,
 * because later steps read cells with at(), which throws on an absent key. Display entries point
 * into the caller's column list, so that list has to stay unchanged while a reply is built.
 */
#include "CatTable.h"

#include <algorithm>

#include "ErrorDocs.h"
#include "IndexStore.h"
#include "TextLists.h"

namespace fakecluster {

namespace {

struct Display {
    const CatColumn* column;
    std::string title;  // as requested
};

const CatColumn* findColumn(const std::vector<CatColumn>& columns, const std::string& name) {
    // Names get a full pass before aliases, so a column's own name wins even over an equal alias
    // on an earlier column.
    for (const auto& column : columns) {
        if (column.name == name) {
            return &column;
        }
    }
    for (const auto& column : columns) {
        for (const auto& alias : splitCommaList(column.aliases)) {
            if (alias == name) {
                return &column;
            }
        }
    }
    return nullptr;
}

std::vector<Display> displayColumns(const Call& call, const std::vector<CatColumn>& columns) {
    std::vector<Display> out;
    const auto requested = call.param("h");
    if (!requested) {
        for (const auto& column : columns) {
            if (column.byDefault) {
                out.push_back(Display{&column, column.name});
            }
        }
        return out;
    }
    for (const auto& name : splitCommaList(*requested)) {
        // A wildcard is matched against column names, not aliases, and the heading is then the
        // full name. An alias asked for by itself stays the heading.
        if (name.find('*') != std::string::npos) {
            for (const auto& column : columns) {
                if (globMatch(name, column.name)) {
                    out.push_back(Display{&column, column.name});
                }
            }
        } else if (const auto* column = findColumn(columns, name)) {
            out.push_back(Display{column, name});
        }
    }
    return out;
}

std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (const unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a code point counts
        // once: "é" is two bytes but width 1.
        width += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

std::optional<double> numeric(const std::optional<std::string>& value) {
    // strtod consumes nothing from an empty string, so the end check below would pass and yield 0.
    if (!value || value->empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double parsed = std::strtod(value->c_str(), &end);
    // The whole text has to parse: "12" gives 12, while "12kb" stops at the k and is left to text
    // comparison.
    return end == value->c_str() + value->size() ? std::optional<double>(parsed) : std::nullopt;
}

void sortRows(const Call& call, const std::vector<CatColumn>& columns, std::vector<CatRow>& rows) {
    const auto spec = call.param("s");
    if (!spec) {
        return;
    }
    struct Key {
        std::string column;
        bool descending;
    };
    std::vector<Key> keys;
    for (const auto& part : splitCommaList(*spec)) {
        const auto colon = part.rfind(':');
        // "docs:desc" splits into docs and descending; a different suffix is cut off as well but
        // sorts ascending.
        const std::string name = colon == std::string::npos ? part : part.substr(0, colon);
        const bool descending = colon != std::string::npos && part.substr(colon + 1) == "desc";
        if (const auto* column = findColumn(columns, name)) {
            // The resolved name is stored because rows are keyed by name, while the request may
            // have used an alias.
            keys.push_back(Key{column->name, descending});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const CatRow& a, const CatRow& b) {
        for (const auto& key : keys) {
            const auto& x = a.at(key.column);
            const auto& y = b.at(key.column);
            if (x == y) {
                continue;
            }
            const auto nx = numeric(x);
            const auto ny = numeric(y);
            bool less = false;
            if (nx && ny) {
                less = *nx < *ny;
            } else if (!x || !y) {
                // Exactly one side is null here, since two nulls compared equal above; the null
                // counts as the smaller.
                less = !x;
            } else {
                less = *x < *y;
            }
            return key.descending ? !less : less;
        }
        return false;
    });
}

// Pads names and aliases to the longest in the list so the bars line up: next to "name", "id" gets
// two extra spaces.
std::string helpText(const std::vector<CatColumn>& columns) {
    std::size_t nameWidth = 0;
    std::size_t aliasWidth = 0;
    for (const auto& column : columns) {
        nameWidth = std::max(nameWidth, column.name.size());
        aliasWidth = std::max(aliasWidth, column.aliases.size());
    }
    std::string out;
    for (const auto& column : columns) {
        out += column.name + std::string(nameWidth - column.name.size(), ' ') + " | " + column.aliases +
               std::string(aliasWidth - column.aliases.size(), ' ') + " | " + column.description + "\n";
    }
    return out;
}

}  // namespace

Reply renderCat(const Call& call, const std::vector<CatColumn>& columns, std::vector<CatRow> rows) {
    const std::string format = call.paramOr("format", "text");
    // Checked ahead of help, so an unsupported format gets the 400 even when help is asked for.
    if (format != "json" && format != "text" && format != "txt") {
        return errorReply(400,
                          illegalArgument("format [" + format + "] is not supported here; use json or text"));
    }
    if (call.flag("help")) {
        return textReply(200, helpText(columns));
    }
    for (auto& row : rows) {
        for (const auto& column : columns) {
            // try_emplace leaves cells that exist alone and adds the absent ones as null.
            row.try_emplace(column.name, std::nullopt);
        }
    }
    sortRows(call, columns, rows);
    const auto display = displayColumns(call, columns);
    if (format == "json") {
        Json out = Json::array();
        for (const auto& row : rows) {
            Json object = Json::object();
            for (const auto& column : display) {
                const auto& value = row.at(column.column->name);
                // Null stays null in JSON but becomes an empty cell in text. A title requested
                // twice is one member here, yet two columns in text.
                object[column.title] = value ? Json(*value) : Json(nullptr);
            }
            out.push_back(std::move(object));
        }
        return jsonReply(200, out);
    }
    const bool header = call.flag("v");
    std::vector<std::size_t> widths(display.size(), 0);
    for (std::size_t c = 0; c < display.size(); ++c) {
        if (header) {
            widths[c] = displayWidth(display[c].title);
        }
        for (const auto& row : rows) {
            widths[c] = std::max(widths[c], displayWidth(row.at(display[c].column->name).value_or("")));
        }
    }
    std::string out;
    auto writeLine = [&](const std::vector<std::string>& cells, bool headerLine) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) {
                out += ' ';
            }
            // The subtraction cannot wrap, because widths was taken over these same cells, and
            // over the titles whenever a header is written.
            const std::string padding(widths[c] - displayWidth(cells[c]), ' ');
            const bool last = c + 1 == cells.size();
            if (display[c].column->rightAligned && !headerLine) {
                out += padding + cells[c];
            } else {
                out += cells[c];
                // A left-aligned last cell gets no padding, which keeps filler spaces off the line
                // end.
                if (!last) {
                    out += padding;
                }
            }
        }
        out += '\n';
    };
    if (header) {
        std::vector<std::string> titles;
        for (const auto& column : display) {
            titles.push_back(column.title);
        }
        writeLine(titles, true);
    }
    for (const auto& row : rows) {
        std::vector<std::string> cells;
        for (const auto& column : display) {
            cells.push_back(row.at(column.column->name).value_or(""));
        }
        writeLine(cells, false);
    }
    return textReply(200, out);
}

}  // namespace fakecluster
