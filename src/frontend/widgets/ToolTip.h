#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QVBoxLayout;

namespace varnel::frontend {

class WrappedText;

enum class TipPlacement {
    Cursor,  // below and right of the pointer, like the platform's tooltips
    Above,   // centred above the anchor
    Left,    // to the left of the anchor, vertically centred on it
};

// The one tooltip bubble of the program: themed, at most 800 px wide by default, text wrapped
// at word boundaries (or inside a word too long for a line). It stays while the pointer rests
// on the area it belongs to and goes when the pointer leaves it, a key is pressed or the owner
// is hidden. An interactive bubble (with a widget that scrolls, say) also stays while the
// pointer is on the bubble itself.
class ToolTip : public QWidget {
    Q_OBJECT

public:
    // `area` is in `owner`'s coordinates; `cursor` is the pointer's global position.
    static void showText(const QString& text, QWidget* owner, const QRect& area, const QPoint& cursor,
                         TipPlacement placement = TipPlacement::Cursor, int maxWidth = 800);
    // Shows `content` (the bubble takes it over) in an interactive bubble.
    static void showWidget(QWidget* content, QWidget* owner, const QRect& area, const QPoint& cursor,
                           TipPlacement placement = TipPlacement::Cursor, int maxWidth = 800);
    static void hideTip();
    // The bubble on screen, if any (tests read its text).
    static ToolTip* current();

    QString text() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ToolTip();
    void present(QWidget* owner, const QRect& area, const QPoint& cursor, TipPlacement placement,
                 int maxWidth, bool interactive);
    void restyle();
    void hideUnlessPointerInside();

    QVBoxLayout* layout_;
    WrappedText* label_;
    QPointer<QWidget> content_;
    QPointer<QWidget> owner_;
    QRect area_;
    bool interactive_ = false;
};

}  // namespace varnel::frontend
