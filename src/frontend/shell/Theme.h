#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

namespace varnel::frontend {

enum class ThemeName { Light, Dark };

// The colours every element draws with. Widgets read them from Theme::instance() and
// repaint on Theme::changed; none hard-codes a colour of its own.
struct Palette {
    QColor window;      // content area background
    QColor chrome;      // title bar and side column (#f7f7fa in light)
    QColor surface;     // panels, drawers, pop-ups, table rows
    QColor surfaceAlt;  // striped rows, hovered items
    QColor card;        // connection cards (#fafafc in light)
    QColor border;
    QColor text;
    QColor textSecondary;
    QColor primary;
    QColor primaryHover;
    QColor success;
    QColor warning;
    QColor error;
    QColor info;
    QColor backdrop;        // dims what lies under a drawer or the loading overlay (with alpha)
    QColor codeBackground;  // code block and JSON editor
    QColor codeText;
    QColor popover;        // toasts, notifications, tooltips, dialogs
    QColor hover;          // background of a flat button under the pointer
    QColor textOnPrimary;  // text on a primary or kind-coloured fill
    QColor textDisabled;
};

// The current theme of the whole window. Light until the stored one is read; any stored
// name other than "light" gives dark.
class Theme : public QObject {
    Q_OBJECT

public:
    static Theme& instance();

    static ThemeName fromSetting(const QString& stored);
    static QString settingName(ThemeName name);  // "light" / "dark"

    ThemeName name() const;
    const Palette& palette() const;
    static const Palette& palette(ThemeName name);

    QFont textFont() const;  // Nunito, then the system sans-serif and CJK fonts
    QFont codeFont() const;  // monospaced

    // "lightTheme" / "darkTheme": the class of the layout root.
    static QString className(ThemeName name);

    // Switches the whole window at once (application palette, font and style sheet), then
    // emits changed. Setting the current name again changes nothing.
    void setName(ThemeName name);

Q_SIGNALS:
    void changed(varnel::frontend::ThemeName name);

private:
    Theme();
    void apply();
    ThemeName name_ = ThemeName::Light;
    QString textFamily_;
};

}  // namespace varnel::frontend
