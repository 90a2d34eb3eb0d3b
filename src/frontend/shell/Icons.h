#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace varnel::frontend {

enum class IconStyle { Outline, Filled };

// An icon of the compiled-in set (":/icons/outline/<name>.svg"), drawn in `color` at
// whatever size it is asked for. Icons follow no theme by themselves: rebuild them on
// Theme::changed.
QIcon themedIcon(const QString& name, const QColor& color, IconStyle style = IconStyle::Outline);

QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0,
                   IconStyle style = IconStyle::Outline);

// True when the set holds the named icon.
bool hasIcon(const QString& name, IconStyle style = IconStyle::Outline);

// The program's icon, rendered once from its SVG at the sizes the window and the title bar use
// (kAppIconSizes): the window system is handed these few small images, never a large one.
inline constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128};
QIcon appIcon();

}  // namespace varnel::frontend
