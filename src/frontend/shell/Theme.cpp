#include "frontend/shell/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStringList>

#include "frontend/shell/Resources.h"

namespace varnel::frontend {

namespace {

Palette lightPalette() {
    Palette p;
    p.window = QColor(0xff, 0xff, 0xff);
    p.chrome = QColor(0xf7, 0xf7, 0xfa);
    p.surface = QColor(0xff, 0xff, 0xff);
    p.surfaceAlt = QColor(0xfa, 0xfa, 0xfc);
    p.card = QColor(0xfa, 0xfa, 0xfc);
    p.border = QColor(0xe0, 0xe0, 0xe6);
    p.text = QColor(0x33, 0x36, 0x39);
    p.textSecondary = QColor(0x76, 0x7c, 0x82);
    p.primary = QColor(0x18, 0xa0, 0x58);
    p.primaryHover = QColor(0x36, 0xad, 0x6a);
    p.success = QColor(0x18, 0xa0, 0x58);
    p.warning = QColor(0xf0, 0xa0, 0x20);
    p.error = QColor(0xd0, 0x30, 0x50);
    p.info = QColor(0x20, 0x80, 0xf0);
    p.backdrop = QColor(0, 0, 0, 77);
    p.codeBackground = QColor(0xfa, 0xfa, 0xfc);
    p.codeText = QColor(0x33, 0x36, 0x39);
    p.popover = QColor(0xff, 0xff, 0xff);
    p.hover = QColor(0xf3, 0xf3, 0xf5);
    p.textOnPrimary = QColor(0xff, 0xff, 0xff);
    p.textDisabled = QColor(0xc2, 0xc2, 0xc2);
    return p;
}

Palette darkPalette() {
    Palette p;
    p.window = QColor(0x10, 0x10, 0x14);
    p.chrome = QColor(0x18, 0x18, 0x1c);
    p.surface = QColor(0x18, 0x18, 0x1c);
    p.surfaceAlt = QColor(0x22, 0x22, 0x27);
    p.card = QColor(0x18, 0x18, 0x1c);
    p.border = QColor(0x2f, 0x2f, 0x34);
    p.text = QColor(0xd6, 0xd6, 0xd7);
    p.textSecondary = QColor(0x9a, 0x9a, 0x9e);
    p.primary = QColor(0x63, 0xe2, 0xb7);
    p.primaryHover = QColor(0x7f, 0xe7, 0xc4);
    p.success = QColor(0x63, 0xe2, 0xb7);
    p.warning = QColor(0xf2, 0xc9, 0x7d);
    p.error = QColor(0xe8, 0x80, 0x80);
    p.info = QColor(0x70, 0xc0, 0xe8);
    p.backdrop = QColor(0, 0, 0, 128);
    p.codeBackground = QColor(0x1e, 0x1e, 0x22);
    p.codeText = QColor(0xd4, 0xd4, 0xd4);
    p.popover = QColor(0x2c, 0x2c, 0x32);
    p.hover = QColor(0x2a, 0x2a, 0x2f);
    p.textOnPrimary = QColor(0x10, 0x10, 0x14);
    p.textDisabled = QColor(0x5c, 0x5c, 0x60);
    return p;
}

QString css(const QColor& c) {
    if (c.alpha() == 255) {
        return c.name(QColor::HexRgb);
    }
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette toQPalette(const Palette& p) {
    QPalette q;
    q.setColor(QPalette::Window, p.window);
    q.setColor(QPalette::WindowText, p.text);
    q.setColor(QPalette::Base, p.surface);
    q.setColor(QPalette::AlternateBase, p.surfaceAlt);
    q.setColor(QPalette::Text, p.text);
    q.setColor(QPalette::Button, p.surface);
    q.setColor(QPalette::ButtonText, p.text);
    q.setColor(QPalette::BrightText, p.error);
    q.setColor(QPalette::Highlight, p.primary);
    q.setColor(QPalette::HighlightedText, p.textOnPrimary);
    q.setColor(QPalette::ToolTipBase, p.popover);
    q.setColor(QPalette::ToolTipText, p.text);
    q.setColor(QPalette::PlaceholderText, p.textSecondary);
    q.setColor(QPalette::Link, p.primary);
    q.setColor(QPalette::LinkVisited, p.primary);
    q.setColor(QPalette::Light, p.surfaceAlt);
    q.setColor(QPalette::Midlight, p.border);
    q.setColor(QPalette::Mid, p.border);
    q.setColor(QPalette::Dark, p.border);
    q.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        q.setColor(QPalette::Disabled, role, p.textDisabled);
    }
    return q;
}

// Only the plain controls every view shares; elements with a look of their own style
// themselves from the palette.
QString styleSheet(const Palette& p) {
    QString s = QStringLiteral(R"(
QToolTip { background: @popover; color: @text; border: 1px solid @border; padding: 4px 8px; }
QPushButton { background: @surface; color: @text; border: 1px solid @border; border-radius: 3px;
  padding: 4px 14px; min-height: 20px; }
QPushButton:hover { color: @primaryHover; border-color: @primaryHover; }
QPushButton:pressed { color: @primary; border-color: @primary; }
QPushButton:disabled { color: @textDisabled; border-color: @border; }
QPushButton:flat { background: transparent; border: none; }
QPushButton:flat:hover { background: @hover; color: @text; }
QPushButton[primary="true"] { background: @primary; color: @textOnPrimary; border-color: @primary; }
QPushButton[primary="true"]:hover { background: @primaryHover; border-color: @primaryHover; color: @textOnPrimary; }
QPushButton[secondary="true"] { background: @hover; border: none; font-weight: 600; }
QPushButton[secondary="true"]:hover { background: @border; color: @text; }
QPushButton[secondary="true"]:disabled { background: @hover; color: @textDisabled; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
  background: @surface; color: @text; border: 1px solid @border; border-radius: 3px;
  selection-background-color: @primary; selection-color: @textOnPrimary; }
QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { padding: 3px 8px; min-height: 20px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QComboBox:focus { border-color: @primary; }
QLineEdit:hover, QSpinBox:hover, QDoubleSpinBox:hover, QComboBox:hover { border-color: @primaryHover; }
QComboBox QAbstractItemView { background: @popover; color: @text; border: 1px solid @border;
  selection-background-color: @hover; selection-color: @primary; }
QMenu { background: @popover; color: @text; border: 1px solid @border; }
QMenu::item:selected { background: @hover; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }
QScrollBar::handle:vertical { background: @scroll; border-radius: 4px; min-height: 24px; }
QScrollBar::handle:horizontal { background: @scroll; border-radius: 4px; min-width: 24px; }
QScrollBar::handle:hover { background: @textSecondary; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
    QColor scroll = p.textSecondary;
    scroll.setAlpha(90);
    const std::pair<const char*, QColor> colours[] = {
        {"@popover", p.popover},
        {"@textOnPrimary", p.textOnPrimary},
        {"@textSecondary", p.textSecondary},
        {"@textDisabled", p.textDisabled},
        {"@text", p.text},
        {"@border", p.border},
        {"@surface", p.surface},
        {"@primaryHover", p.primaryHover},
        {"@primary", p.primary},
        {"@hover", p.hover},
        {"@scroll", scroll},
    };
    // Longer names first, so "@text" does not eat the start of "@textSecondary".
    for (const auto& [token, colour] : colours) {
        s.replace(QLatin1String(token), css(colour));
    }
    return s;
}

}  // namespace

Theme& Theme::instance() {
    static Theme* theme = new Theme();  // lives as long as the process: widgets read it until the end
    return *theme;
}

Theme::Theme() {
    ensureResources();
    // The regular face is the text font; the bolder ones serve titles and headings, which
    // would otherwise be smeared into bold by the rasteriser.
    for (const char* face : {"Regular", "SemiBold", "Bold", "ExtraBold"}) {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral(":/fonts/Nunito-%1.ttf").arg(QLatin1String(face)));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        if (textFamily_.isEmpty() && !families.isEmpty()) {
            textFamily_ = families.first();
        }
    }
    if (textFamily_.isEmpty()) {
        textFamily_ = QStringLiteral("Nunito");
    }
    apply();
}

ThemeName Theme::fromSetting(const QString& stored) {
    return stored == QStringLiteral("light") ? ThemeName::Light : ThemeName::Dark;
}

QString Theme::settingName(ThemeName name) {
    return name == ThemeName::Light ? QStringLiteral("light") : QStringLiteral("dark");
}

QString Theme::className(ThemeName name) {
    return name == ThemeName::Light ? QStringLiteral("lightTheme") : QStringLiteral("darkTheme");
}

ThemeName Theme::name() const {
    return name_;
}

const Palette& Theme::palette() const {
    return palette(name_);
}

const Palette& Theme::palette(ThemeName name) {
    static const Palette light = lightPalette();
    static const Palette dark = darkPalette();
    return name == ThemeName::Light ? light : dark;
}

QFont Theme::textFont() const {
    QFont font;
    // Nunito has no CJK glyphs: the Chinese texts come from the next family that has them.
    font.setFamilies({textFamily_, QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("PingFang SC"), QStringLiteral("Source Han Sans SC"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(14);
    return font;
}

QFont Theme::codeFont() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("Cascadia Mono"),
                      QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), font.family(),
                      QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    return font;
}

void Theme::setName(ThemeName name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    apply();
    Q_EMIT changed(name_);
}

void Theme::apply() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return;  // no widgets to style (a back-end test's core application)
    }
    QApplication::setFont(textFont());
    QApplication::setPalette(toQPalette(palette()));
    app->setStyleSheet(styleSheet(palette()));
}

}  // namespace varnel::frontend
