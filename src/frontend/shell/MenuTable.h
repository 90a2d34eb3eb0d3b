#pragma once

#include <QList>
#include <QString>

namespace varnel::frontend {

// One entry of the side menu: its label (shown as the tooltip), the key that menu_select
// carries, and its icon in the compiled-in set.
struct MenuEntry {
    QString label;
    QString key;
    QString icon;
};

// In display order, top to bottom; the first entry is current at start.
const QList<MenuEntry>& menuTable();

// The first row with this key, or -1.
int menuIndexOf(const QString& key);

}  // namespace varnel::frontend
