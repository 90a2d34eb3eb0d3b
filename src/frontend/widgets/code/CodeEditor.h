#pragma once

#include <Qsci/qsciscintilla.h>

#include <QKeySequence>
#include <QList>
#include <functional>
#include <string_view>

#include "frontend/shell/Theme.h"
#include "frontend/widgets/code/Completion.h"

class QMenu;
class QsciLexerJSON;

namespace varnel::frontend {

class CompletionPopup;

// Which colours an editor draws with: the window's theme, or one of the two fixed.
enum class EditorScheme { FollowTheme, Light, Dark };

// The common ground of the code editors: UTF-8 text in the code font, soft tabs of two
// spaces, light or dark colours (QScintilla ignores QPalette, so every colour is set here),
// optional JSON colouring, line numbers and folding, the text cursor hidden while the editor
// has no focus, a placeholder, a one-line mode, and the completion hook: a source given by
// the user of the editor, asked while a word is typed and on the completion shortcuts.
class CodeEditor : public QsciScintilla {
    Q_OBJECT

public:
    explicit CodeEditor(QWidget* parent = nullptr);
    ~CodeEditor() override;

    void setScheme(EditorScheme scheme);
    EditorScheme scheme() const { return scheme_; }
    ThemeName effectiveScheme() const;

    void setJsonColouring(bool on);
    void setLineNumbersVisible(bool visible);
    void setFoldingEnabled(bool enabled);
    void setFontPixelSize(int pixels);

    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return placeholder_; }

    // One line: no margins, no wrapping, no scroll bars; Enter emits returnPressed() instead of
    // breaking the line, and pasted line breaks become spaces.
    void setSingleLine(bool singleLine);
    bool isSingleLine() const { return singleLine_; }

    // Completion. Letters and digits always make up words; `extraWordCharacters` adds more
    // (the REST console uses "_$-"). Typing a word character asks the source while
    // completion-while-typing is on (the default once a source is set); the shortcuts
    // (Ctrl+Space, Ctrl+Shift+Space, Alt+Space unless changed) ask it at any time.
    void setCompletionSource(CompletionSource source,
                             const QString& extraWordCharacters = QStringLiteral("_$-"));
    void setCompletionWhileTyping(bool on);
    void setCompletionShortcuts(const QList<QKeySequence>& shortcuts);
    void showCompletions();  // as the shortcuts do
    void hideCompletions();
    bool isCompletionVisible() const;
    CompletionPopup* completionPopup() const { return popup_; }
    QString currentWord() const;  // the word characters just before the cursor

    // Wrapping as asked for, except for texts beyond largeTextBytes: Scintilla lays a wrapped
    // document out in one go, which would freeze the window for seconds on a huge reply.
    void setWrapMode(WrapMode mode) override;
    WrapMode requestedWrapMode() const { return wrapWanted_; }
    void setText(const QString& text) override;
    static constexpr long largeTextBytes = 512 * 1024;
    // Replaces the whole text with UTF-8 of `bytes` length that `write` hands over piece by
    // piece, as setText would but never undoable and without a whole copy beside the editor's
    // own: a large reply then costs its text once (and its style bytes) instead of five times.
    using PieceWriter = std::function<void(const std::function<void(std::string_view)>& put)>;
    void setUtf8Text(std::size_t bytes, const PieceWriter& write);

    // The whole text as UTF-8 without copying it (valid until the next change).
    std::string_view utf8View();
    // Replaces the whole text as one undoable step, keeping the cursor's line where it can.
    void replaceAllText(const QString& text);

Q_SIGNALS:
    void returnPressed();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    // Subclasses append their own entries to the context menu here.
    virtual void addContextActions(QMenu* menu);

    // Subclasses add their own colours (markers, indicators) here; called on every scheme change.
    virtual void applyScheme(const Palette& palette);
    // Keys a subclass handles itself; true when the key was taken.
    virtual bool handleEditorKey(QKeyEvent* event);
    bool isOwnShortcut(QKeyEvent* event) const;
    virtual bool isSubclassShortcut(QKeyEvent* event) const;

    // The code font at a pixel size, in the points Scintilla understands.
    QFont editorFont(int pixels) const;

private:
    void restyle();
    void updateCompletions(bool explicitRequest);
    void acceptCompletion(const QString& word);
    bool isWordCharacter(QChar c) const;
    int wordStartPosition() const;
    void centreSingleLine();
    void updateLineNumberWidth();
    void applyWrapForSize(long bytes);

    EditorScheme scheme_ = EditorScheme::FollowTheme;
    QsciLexerJSON* jsonLexer_ = nullptr;
    QString placeholder_;
    bool singleLine_ = false;
    bool lineNumbers_ = false;
    bool folding_ = false;
    int fontPixels_ = 13;
    WrapMode wrapWanted_ = WrapNone;
    bool replacingText_ = false;
    CompletionSource source_;
    QString extraWordCharacters_;
    bool completeWhileTyping_ = false;
    QList<QKeySequence> completionShortcuts_;
    CompletionPopup* popup_ = nullptr;
};

}  // namespace varnel::frontend
