#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/UsageBar.h"
#include "frontend/widgets/feedback/Tag.h"

class QWidget;

namespace varnel::frontend {

// How a sortable column compares its raw values.
enum class SortKind {
    None,     // not sortable
    Default,  // null first, numbers by value, texts by collation, other pairs equal
    Text,     // every value as its text, by collation; null first ("10" before "9")
    Numeric,  // numbers and numeric texts by value; null and non-numbers count as 0
};

enum class CellKind {
    Text,      // the display text
    Tag,       // the display text in a tag of Column::tagKind's kind
    UsageBar,  // the value read as a percentage
    Widget,    // a widget from Column::widget, made for the rows on view
};

enum class CellTone { Normal, Secondary, Link };

// One column of a data table. Views write them with designated initialisers:
//   Column{.title = "IP", .key = "ip", .width = 100, .resizable = true, .sort = SortKind::Default}
struct Column {
    QString title = {};    // a column without a title is left out of CSV exports
    std::string key = {};  // member of the row object holding the raw value
    int width = 100;
    bool resizable = false;
    // Takes the room the table has beyond the sum of the widths (never less than `width`), in
    // place of the last column; one such column per table.
    bool stretch = false;
    SortKind sort = SortKind::None;
    CellKind cell = CellKind::Text;
    bool ellipsis = false;  // hovering always shows the whole text (cut cells show it anyway)
    TipPlacement tipPlacement = TipPlacement::Cursor;
    CellTone tone = CellTone::Normal;
    bool clickable = false;  // hand pointer; clicks reach DataTable::cellClicked
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The text shown (and put in tags); by default displayText(value). Sorting and CSV export
    // never use it.
    std::function<QString(const nlohmann::json& value, const nlohmann::json& row)> text = {};
    // A tooltip of its own for every cell (instead of the whole text), e.g. a key for its description.
    std::function<QString(const nlohmann::json& value, const nlohmann::json& row)> tooltip = {};
    std::function<TagKind(const nlohmann::json& value, const nlohmann::json& row)> tagKind = {};
    // How a UsageBar cell reads its value (limits of its own, e.g. disk watermarks); usageOf(value)
    // unless set.
    std::function<Usage(const nlohmann::json& value, const nlohmann::json& row)> usage = {};
    // Makes the cell widget of a row; the table owns and replaces it as pages change. Capture
    // what the widget acts on from `row`, never a row position.
    std::function<QWidget*(const nlohmann::json& row)> widget = {};
};

}  // namespace varnel::frontend
