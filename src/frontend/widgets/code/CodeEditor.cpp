#include "frontend/widgets/code/CodeEditor.h"

#include <Qsci/qscilexerjson.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <cmath>

#include "frontend/widgets/code/CompletionPopup.h"

namespace varnel::frontend {

namespace {

// Named apart from QsciScintilla's own MarginType values, which would shadow them in members.
constexpr int lineNumberMarginIndex = 0;
constexpr int symbolMarginIndex = 1;
constexpr int foldMarginIndex = 2;
constexpr int leftPadding = 6;

QColor blend(const QColor& over, const QColor& under, qreal amount) {
    return QColor::fromRgbF(over.redF() * amount + under.redF() * (1 - amount),
                            over.greenF() * amount + under.greenF() * (1 - amount),
                            over.blueF() * amount + under.blueF() * (1 - amount));
}

bool matches(const QList<QKeySequence>& shortcuts, QKeyEvent* event) {
    const QKeySequence pressed(event->keyCombination());
    for (const QKeySequence& shortcut : shortcuts) {
        if (shortcut.matches(pressed) == QKeySequence::ExactMatch) {
            return true;
        }
    }
    return false;
}

}  // namespace

QFont CodeEditor::editorFont(int pixels) const {
    // Scintilla takes font sizes in points only; a pixel size would reach it as -1.
    // It also takes one family name, not a fallback list: give it the family that resolved.
    QFont font = Theme::instance().codeFont();
    font.setFamily(QFontInfo(font).family());
    font.setPointSizeF(pixels * 72.0 / std::max(logicalDpiY(), 1));
    return font;
}

CodeEditor::CodeEditor(QWidget* parent) : QsciScintilla(parent) {
    setUtf8(true);
    setEolMode(EolUnix);
    setIndentationsUseTabs(false);
    setTabWidth(2);
    setIndentationWidth(2);
    setAutoIndent(true);
    setBackspaceUnindents(true);
    setBraceMatching(SloppyBraceMatch);
    setFrameShape(QFrame::NoFrame);
    for (int margin = 0; margin < 5; ++margin) {
        setMarginWidth(margin, 0);
    }
    SendScintilla(SCI_SETMARGINLEFT, 0, static_cast<long>(leftPadding));
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    SendScintilla(SCI_SETCARETSTYLE, CARETSTYLE_INVISIBLE);
    completionShortcuts_ = {QKeySequence(Qt::CTRL | Qt::Key_Space),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space),
                            QKeySequence(Qt::ALT | Qt::Key_Space)};

    popup_ = new CompletionPopup(this);
    popup_->hide();
    connect(popup_, &CompletionPopup::chosen, this, &CodeEditor::acceptCompletion);
    connect(this, &QsciScintillaBase::SCN_CHARADDED, this, [this](int) {
        if (!source_ || !completeWhileTyping_) {
            return;
        }
        const QString word = currentWord();
        if (word.isEmpty()) {
            hideCompletions();
        } else {
            updateCompletions(false);
        }
    });
    connect(this, &QsciScintilla::linesChanged, this, &CodeEditor::updateLineNumberWidth);
    connect(this, &QsciScintilla::textChanged, this, [this] {
        // A whole-text replacement empties the document first: re-wrapping at that moment
        // would lay the large text out wrapped after all.
        if (!replacingText_) {
            applyWrapForSize(SendScintilla(SCI_GETLENGTH));
        }
    });
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        if (scheme_ == EditorScheme::FollowTheme) {
            restyle();
        }
    });
    restyle();
}

CodeEditor::~CodeEditor() = default;

ThemeName CodeEditor::effectiveScheme() const {
    switch (scheme_) {
        case EditorScheme::Light:
            return ThemeName::Light;
        case EditorScheme::Dark:
            return ThemeName::Dark;
        case EditorScheme::FollowTheme:
            break;
    }
    return Theme::instance().name();
}

void CodeEditor::setScheme(EditorScheme scheme) {
    scheme_ = scheme;
    restyle();
}

void CodeEditor::setJsonColouring(bool on) {
    if (on == (jsonLexer_ != nullptr)) {
        return;
    }
    if (on) {
        jsonLexer_ = new QsciLexerJSON(this);
        jsonLexer_->setHighlightComments(false);
        jsonLexer_->setHighlightEscapeSequences(true);
        setLexer(jsonLexer_);
    } else {
        setLexer(nullptr);
        delete jsonLexer_;
        jsonLexer_ = nullptr;
    }
    restyle();
}

void CodeEditor::setLineNumbersVisible(bool visible) {
    lineNumbers_ = visible;
    setMarginLineNumbers(lineNumberMarginIndex, visible);
    updateLineNumberWidth();
}

void CodeEditor::updateLineNumberWidth() {
    if (!lineNumbers_ || singleLine_) {
        setMarginWidth(lineNumberMarginIndex, 0);
        return;
    }
    // Room for the widest number plus a little air, never narrower than three digits.
    const QString widest =
        QString(std::max(3, static_cast<int>(QString::number(lines()).size())), QLatin1Char('9'));
    setMarginWidth(lineNumberMarginIndex, widest + QStringLiteral("9"));
}

void CodeEditor::setFoldingEnabled(bool enabled) {
    folding_ = enabled;
    setFolding(enabled && !singleLine_ ? BoxedTreeFoldStyle : NoFoldStyle, foldMarginIndex);
    restyle();
}

void CodeEditor::setFontPixelSize(int pixels) {
    fontPixels_ = std::max(pixels, 6);
    restyle();
}

void CodeEditor::setPlaceholderText(const QString& text) {
    placeholder_ = text;
    viewport()->update();
}

void CodeEditor::setSingleLine(bool singleLine) {
    singleLine_ = singleLine;
    if (singleLine) {
        applyWrapForSize(SendScintilla(SCI_GETLENGTH));
        setFolding(NoFoldStyle, foldMarginIndex);
        setMarginWidth(symbolMarginIndex, 0);
        SendScintilla(SCI_SETHSCROLLBAR, 0UL);
        SendScintilla(SCI_SETVSCROLLBAR, 0UL);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QString flat = text();
        if (flat.contains(QLatin1Char('\n')) || flat.contains(QLatin1Char('\r'))) {
            flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            setText(flat);
        }
    } else {
        SendScintilla(SCI_SETHSCROLLBAR, 1UL);
        SendScintilla(SCI_SETVSCROLLBAR, 1UL);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setExtraAscent(0);
        setExtraDescent(0);
        setFoldingEnabled(folding_);
        applyWrapForSize(SendScintilla(SCI_GETLENGTH));
    }
    updateLineNumberWidth();
    centreSingleLine();
    restyle();
}

void CodeEditor::centreSingleLine() {
    if (!singleLine_) {
        return;
    }
    setExtraAscent(0);
    setExtraDescent(0);
    const int lineHeight = static_cast<int>(SendScintilla(SCI_TEXTHEIGHT, 0UL));
    const int spare = std::max(0, viewport()->height() - lineHeight);
    setExtraAscent(spare / 2);
    setExtraDescent(spare - spare / 2);
}

void CodeEditor::setWrapMode(WrapMode mode) {
    wrapWanted_ = mode;
    applyWrapForSize(SendScintilla(SCI_GETLENGTH));
}

void CodeEditor::applyWrapForSize(long bytes) {
    const WrapMode effective = singleLine_ || bytes > largeTextBytes ? WrapNone : wrapWanted_;
    if (effective != wrapMode()) {
        QsciScintilla::setWrapMode(effective);
    }
}

void CodeEditor::setText(const QString& text) {
    // Unwrap before a large text arrives, not after it has been laid out.
    applyWrapForSize(static_cast<long>(text.size()));
    replacingText_ = true;
    QsciScintilla::setText(text);
    replacingText_ = false;
    applyWrapForSize(SendScintilla(SCI_GETLENGTH));
}

void CodeEditor::setUtf8Text(std::size_t bytes, const PieceWriter& write) {
    applyWrapForSize(static_cast<long>(bytes));
    const bool readOnly = isReadOnly();
    setReadOnly(false);
    replacingText_ = true;
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARDOCUMENTSTYLE);
    SendScintilla(SCI_CLEARALL);
    // Room for the whole text at once: growing piece by piece would copy the buffer each time.
    SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(bytes + 1));
    // Each append costs Scintilla time in proportion to the text it holds already: a few
    // large appends, at an eighth of the text each, keep the copy beside it small.
    const std::size_t batchBytes = std::max<std::size_t>(std::size_t{4} << 20, bytes / 8);
    std::string batch;
    auto append = [&] {
        if (!batch.empty()) {
            SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(batch.size()), batch.data());
            batch.clear();
        }
    };
    write([&](std::string_view piece) {
        if (batch.size() + piece.size() > batchBytes) {
            append();
        }
        if (batch.capacity() < batchBytes) {
            batch.reserve(batchBytes);
        }
        batch.append(piece);
    });
    append();
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    replacingText_ = false;
    setReadOnly(readOnly);
    applyWrapForSize(SendScintilla(SCI_GETLENGTH));
}

void CodeEditor::setCompletionSource(CompletionSource source, const QString& extraWordCharacters) {
    source_ = std::move(source);
    extraWordCharacters_ = extraWordCharacters;
    completeWhileTyping_ = static_cast<bool>(source_);
    if (!source_) {
        hideCompletions();
    }
}

void CodeEditor::setCompletionWhileTyping(bool on) {
    completeWhileTyping_ = on;
}

void CodeEditor::setCompletionShortcuts(const QList<QKeySequence>& shortcuts) {
    completionShortcuts_ = shortcuts;
}

void CodeEditor::showCompletions() {
    updateCompletions(true);
}

void CodeEditor::hideCompletions() {
    popup_->hide();
}

bool CodeEditor::isCompletionVisible() const {
    return popup_->isVisible();
}

bool CodeEditor::isWordCharacter(QChar c) const {
    return c.isLetterOrNumber() || extraWordCharacters_.contains(c);
}

int CodeEditor::wordStartPosition() const {
    const long position = SendScintilla(SCI_GETCURRENTPOS);
    return static_cast<int>(position - currentWord().toUtf8().size());
}

QString CodeEditor::currentWord() const {
    const long position = SendScintilla(SCI_GETCURRENTPOS);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    if (position <= lineStart) {
        return {};
    }
    QByteArray bytes(static_cast<qsizetype>(position - lineStart), '\0');
    SendScintilla(SCI_GETTEXTRANGE, lineStart, position, bytes.data());
    const QString before = QString::fromUtf8(bytes);
    qsizetype start = before.size();
    while (start > 0 && isWordCharacter(before[start - 1])) {
        --start;
    }
    return before.mid(start);
}

void CodeEditor::updateCompletions(bool explicitRequest) {
    if (!source_) {
        return;
    }
    const QString word = currentWord();
    if (word.isEmpty() && !explicitRequest) {
        hideCompletions();
        return;
    }
    const QList<Completion> entries = source_(word);
    if (entries.isEmpty()) {
        hideCompletions();
        return;
    }
    popup_->setEntries(entries);
    const long start = wordStartPosition();
    const int x = static_cast<int>(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, start));
    const int y = static_cast<int>(SendScintilla(SCI_POINTYFROMPOSITION, 0UL, start));
    const int lineHeight = static_cast<int>(SendScintilla(
        SCI_TEXTHEIGHT, static_cast<unsigned long>(SendScintilla(SCI_LINEFROMPOSITION, start))));
    popup_->showAt(viewport()->mapToGlobal(QPoint(x, y + lineHeight)));
}

void CodeEditor::acceptCompletion(const QString& word) {
    const long end = SendScintilla(SCI_GETCURRENTPOS);
    long start = wordStartPosition();
    hideCompletions();
    // An entry that starts with punctuation ("?format=json&pretty", ".kibana") takes over
    // that punctuation when it was typed just before the word, rather than doubling it.
    qsizetype lead = 0;
    while (lead < word.size() && !isWordCharacter(word[lead])) {
        ++lead;
    }
    if (lead > 0) {
        const QByteArray punctuation = word.left(lead).toUtf8();
        const long from = start - static_cast<long>(punctuation.size());
        if (from >= 0) {
            QByteArray before(punctuation.size(), '\0');
            SendScintilla(SCI_GETTEXTRANGE, from, start, before.data());
            if (before == punctuation) {
                start = from;
            }
        }
    }
    const QByteArray bytes = word.toUtf8();
    SendScintilla(SCI_SETTARGETRANGE, start, end);
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
    SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(start + bytes.size()));
}

std::string_view CodeEditor::utf8View() {
    const auto* data = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    const long length = SendScintilla(SCI_GETLENGTH);
    return data == nullptr ? std::string_view() : std::string_view(data, static_cast<std::size_t>(length));
}

void CodeEditor::replaceAllText(const QString& replacement) {
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    const QByteArray bytes = replacement.toUtf8();
    applyWrapForSize(static_cast<long>(bytes.size()));
    beginUndoAction();
    replacingText_ = true;
    SendScintilla(SCI_SETTARGETRANGE, 0L, SendScintilla(SCI_GETLENGTH));
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
    replacingText_ = false;
    endUndoAction();
    applyWrapForSize(SendScintilla(SCI_GETLENGTH));
    setCursorPosition(std::min(line, std::max(lines() - 1, 0)), 0);
}

bool CodeEditor::isOwnShortcut(QKeyEvent* event) const {
    return source_ && matches(completionShortcuts_, event);
}

bool CodeEditor::isSubclassShortcut(QKeyEvent*) const {
    return false;
}

bool CodeEditor::handleEditorKey(QKeyEvent*) {
    return false;
}

bool CodeEditor::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool navigating =
            isCompletionVisible() && (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Tab ||
                                      key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
        // The editor's own keys win over window-wide shortcuts while it has the focus.
        if (navigating || isOwnShortcut(key) || isSubclassShortcut(key) ||
            key->matches(QKeySequence::Paste)) {
            event->accept();
            return true;
        }
        // Scintilla claims Escape for itself; left to the shortcuts, it closes the drawer or
        // dialog around the editor as it does everywhere else.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            return QAbstractScrollArea::event(event);
        }
    }
    return QsciScintilla::event(event);
}

void CodeEditor::keyPressEvent(QKeyEvent* event) {
    if (isCompletionVisible()) {
        switch (event->key()) {
            case Qt::Key_Up:
                popup_->moveCurrent(-1);
                return;
            case Qt::Key_Down:
                popup_->moveCurrent(1);
                return;
            case Qt::Key_PageUp:
                popup_->moveCurrent(-8);
                return;
            case Qt::Key_PageDown:
                popup_->moveCurrent(8);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
                if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                    acceptCompletion(popup_->currentWord());
                    return;
                }
                break;
            case Qt::Key_Escape:
                hideCompletions();
                return;
            default:
                break;
        }
    }
    if (isOwnShortcut(event)) {
        showCompletions();
        return;
    }
    if (handleEditorKey(event)) {
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly()) {
            paste();
        }
        return;
    }
    if (singleLine_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT returnPressed();
        return;
    }
    QsciScintilla::keyPressEvent(event);
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (isCompletionVisible()) {
                updateCompletions(false);
            }
            break;
        case Qt::Key_Home:
        case Qt::Key_End:
            hideCompletions();
            break;
        default:
            break;
    }
}

void CodeEditor::focusInEvent(QFocusEvent* event) {
    SendScintilla(SCI_SETCARETSTYLE, CARETSTYLE_LINE);
    setCaretLineVisible(!singleLine_ && !isReadOnly());
    QsciScintilla::focusInEvent(event);
}

void CodeEditor::focusOutEvent(QFocusEvent* event) {
    // The cursor shows only where typing would go.
    SendScintilla(SCI_SETCARETSTYLE, CARETSTYLE_INVISIBLE);
    setCaretLineVisible(false);
    if (event->reason() != Qt::PopupFocusReason) {
        hideCompletions();
    }
    QsciScintilla::focusOutEvent(event);
}

void CodeEditor::paintEvent(QPaintEvent* event) {
    QsciScintilla::paintEvent(event);
    if (placeholder_.isEmpty() || SendScintilla(SCI_GETLENGTH) > 0) {
        return;
    }
    QPainter painter(viewport());
    const Palette& p = Theme::palette(effectiveScheme());
    painter.setPen(p.textSecondary);
    painter.setFont(editorFont(fontPixels_));
    const int left = static_cast<int>(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, 0L));
    const int lineHeight = static_cast<int>(SendScintilla(SCI_TEXTHEIGHT, 0UL));
    const int top = static_cast<int>(SendScintilla(SCI_POINTYFROMPOSITION, 0UL, 0L));
    painter.drawText(QRect(left, top, viewport()->width() - left, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, placeholder_);
}

void CodeEditor::mousePressEvent(QMouseEvent* event) {
    hideCompletions();
    QsciScintilla::mousePressEvent(event);
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QsciScintilla::resizeEvent(event);
    centreSingleLine();
}

QByteArray CodeEditor::fromMimeData(const QMimeData* source, bool& rectangular) const {
    QByteArray bytes = QsciScintilla::fromMimeData(source, rectangular);
    if (singleLine_) {
        bytes.replace("\r\n", " ");
        bytes.replace('\n', ' ');
        bytes.replace('\r', ' ');
    }
    return bytes;
}

void CodeEditor::restyle() {
    const Palette& p = Theme::palette(effectiveScheme());
    const QFont font = editorFont(fontPixels_);
    const QColor background = p.codeBackground;
    if (jsonLexer_ != nullptr) {
        jsonLexer_->setDefaultPaper(background);
        jsonLexer_->setDefaultColor(p.codeText);
        jsonLexer_->setDefaultFont(font);
        jsonLexer_->setFont(font, -1);
        jsonLexer_->setPaper(background, -1);
        jsonLexer_->setColor(p.codeText, -1);
        jsonLexer_->setColor(p.info, QsciLexerJSON::Property);
        jsonLexer_->setColor(p.success, QsciLexerJSON::String);
        jsonLexer_->setColor(p.warning, QsciLexerJSON::Number);
        jsonLexer_->setColor(p.error, QsciLexerJSON::Keyword);
        jsonLexer_->setColor(p.warning, QsciLexerJSON::EscapeSequence);
        jsonLexer_->setColor(p.error, QsciLexerJSON::UnclosedString);
        jsonLexer_->setColor(p.error, QsciLexerJSON::Error);
        jsonLexer_->setColor(p.textSecondary, QsciLexerJSON::Operator);
        jsonLexer_->setColor(p.textSecondary, QsciLexerJSON::CommentLine);
        jsonLexer_->setColor(p.textSecondary, QsciLexerJSON::CommentBlock);
        // setLexer applied the lexer's styles once; re-applying takes the new colours.
        setLexer(jsonLexer_);
    } else {
        setFont(font);
        setPaper(background);
        setColor(p.codeText);
        SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, background);
        SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, p.codeText);
        SendScintilla(SCI_STYLECLEARALL);
    }
    setMarginsFont(editorFont(std::max(fontPixels_ - 1, 6)));
    setMarginsBackgroundColor(background);
    setMarginsForegroundColor(p.textSecondary);
    setFoldMarginColors(background, background);
    setMarkerBackgroundColor(p.textSecondary);
    setMarkerForegroundColor(background);
    setCaretForegroundColor(p.codeText);
    setCaretLineBackgroundColor(blend(p.codeText, background, 0.06));
    setSelectionBackgroundColor(blend(p.primary, background, 0.3));
    resetSelectionForegroundColor();
    setMatchedBraceBackgroundColor(blend(p.primary, background, 0.25));
    setMatchedBraceForegroundColor(p.codeText);
    setUnmatchedBraceForegroundColor(p.error);
    setUnmatchedBraceBackgroundColor(background);
    // A lexer sets the fonts of its own styles only: the brace styles would keep the
    // widget's text font at no size, and a brace beside the cursor would vanish.
    const QByteArray family = font.family().toUtf8();
    for (const int style : {STYLE_BRACELIGHT, STYLE_BRACEBAD}) {
        SendScintilla(SCI_STYLESETFONT, static_cast<unsigned long>(style), family.constData());
        SendScintilla(
            SCI_STYLESETSIZEFRACTIONAL, static_cast<unsigned long>(style),
            static_cast<long>(std::lround(font.pointSizeF() * static_cast<int>(SC_FONT_SIZE_MULTIPLIER))));
    }
    setWhitespaceForegroundColor(p.textSecondary);
    updateLineNumberWidth();
    applyScheme(p);
    centreSingleLine();
    viewport()->update();
}

void CodeEditor::applyScheme(const Palette&) {}

void CodeEditor::addContextActions(QMenu*) {}

void CodeEditor::contextMenuEvent(QContextMenuEvent* event) {
    // QScintilla's own menu speaks English; the interface is Chinese throughout.
    QMenu menu(this);
    const bool editable = !isReadOnly();
    auto add = [&](const QString& text, const QKeySequence& keys, bool enabled, auto slot) {
        QAction* action = menu.addAction(text, this, slot);
        action->setShortcut(keys);
        action->setEnabled(enabled);
    };
    add(QStringLiteral("撤销"), QKeySequence::Undo, editable && isUndoAvailable(), &QsciScintilla::undo);
    add(QStringLiteral("重做"), QKeySequence::Redo, editable && isRedoAvailable(), &QsciScintilla::redo);
    menu.addSeparator();
    add(QStringLiteral("剪切"), QKeySequence::Cut, editable && hasSelectedText(), &QsciScintilla::cut);
    add(QStringLiteral("复制"), QKeySequence::Copy, hasSelectedText(), &QsciScintilla::copy);
    add(QStringLiteral("粘贴"), QKeySequence::Paste, editable && !QApplication::clipboard()->text().isEmpty(),
        &CodeEditor::paste);
    add(QStringLiteral("删除"), QKeySequence::Delete, editable && hasSelectedText(),
        &QsciScintilla::removeSelectedText);
    menu.addSeparator();
    add(QStringLiteral("全选"), QKeySequence::SelectAll, length() > 0, [this] { selectAll(); });
    addContextActions(&menu);
    menu.exec(event->globalPos());
}

}  // namespace varnel::frontend
