#include "frontend/widgets/code/JsonEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>

#include "frontend/widgets/ToolTip.h"
#include "frontend/widgets/code/FindBar.h"

namespace varnel::frontend {

namespace {

constexpr int symbolMarginIndex = 1;
constexpr int validationDelayMs = 250;

const QKeySequence formatKeys(Qt::CTRL | Qt::Key_I);
const QKeySequence compactKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_I);
const QKeySequence findKeys(Qt::CTRL | Qt::Key_F);
const QKeySequence replaceKeys(Qt::CTRL | Qt::Key_H);

bool is(const QKeySequence& keys, QKeyEvent* event) {
    return keys.matches(QKeySequence(event->keyCombination())) == QKeySequence::ExactMatch;
}

}  // namespace

JsonEditor::JsonEditor(QWidget* parent) : CodeEditor(parent) {
    setObjectName(QStringLiteral("jsonEditor"));
    setJsonColouring(true);
    setLineNumbersVisible(true);
    setFoldingEnabled(true);
    setWrapMode(WrapWord);
    setWrapIndentMode(WrapIndentSame);

    errorMarker_ = markerDefine(QsciScintilla::Circle, errorMarker_);
    setMarginType(symbolMarginIndex, QsciScintilla::SymbolMargin);
    setMarginWidth(symbolMarginIndex, 14);
    setMarginMarkerMask(symbolMarginIndex, 1 << errorMarker_);
    errorIndicator_ = indicatorDefine(SquiggleIndicator, errorIndicator_);

    findBar_ = new FindBar(this);

    validation_.setSingleShot(true);
    validation_.setInterval(validationDelayMs);
    connect(&validation_, &QTimer::timeout, this, &JsonEditor::validateNow);
    connect(this, &QsciScintilla::textChanged, this, [this] {
        if (validationEnabled_) {
            validation_.start();
        }
    });

    SendScintilla(SCI_SETMOUSEDWELLTIME, 400UL);
    connect(this, &QsciScintillaBase::SCN_DWELLSTART, this, [this](int position, int x, int y) {
        if (!error_ || position < -1) {
            return;
        }
        const QPoint point(x, y);
        const int line = lineAt(point);
        const long errorPosition = static_cast<long>(error_->offset);
        const bool nearError = position >= 0 && std::abs(position - errorPosition) <= 1;
        if (line == errorLine_ || nearError) {
            const long column = SendScintilla(SCI_GETCOLUMN, static_cast<unsigned long>(errorPosition));
            ToolTip::showText(QStringLiteral("第 %1 行，第 %2 列：%3")
                                  .arg(errorLine_ + 1)
                                  .arg(column + 1)
                                  .arg(error_->reason),
                              viewport(), QRect(0, y - 10, viewport()->width(), 20),
                              viewport()->mapToGlobal(point));
        }
    });
    connect(this, &QsciScintillaBase::SCN_DWELLEND, this, [] { ToolTip::hideTip(); });
    applyScheme(Theme::palette(effectiveScheme()));
}

JsonEditor::~JsonEditor() = default;

bool JsonEditor::formatText() {
    return rewrite(2);
}

bool JsonEditor::compactText() {
    return rewrite(-1);
}

bool JsonEditor::rewrite(int indent) {
    if (isReadOnly()) {
        return false;
    }
    const std::optional<std::string> formatted = reformatJson(utf8View(), indent);
    if (!formatted) {
        validateNow();  // show the user where it fails
        return false;
    }
    if (std::string_view(*formatted) != utf8View()) {
        replaceAllText(QString::fromStdString(*formatted));
    }
    validateNow();
    return true;
}

void JsonEditor::paste() {
    const QString pasted = QApplication::clipboard()->text();
    if (!formatOnPaste_ || isReadOnly() || pasted.isEmpty()) {
        CodeEditor::paste();
        return;
    }
    // Work out the text after the paste first: a large reply pasted as one line is then never
    // laid out as that line, which Scintilla takes seconds for.
    const auto start = static_cast<std::size_t>(SendScintilla(SCI_GETSELECTIONSTART));
    const auto end = static_cast<std::size_t>(SendScintilla(SCI_GETSELECTIONEND));
    const std::string_view before = utf8View();
    std::string after(before.substr(0, start));
    after += pasted.toStdString();
    after += before.substr(std::min(end, before.size()));
    const std::optional<std::string> formatted = reformatJson(after, 2);
    if (!formatted) {
        CodeEditor::paste();
        return;
    }
    replaceAllText(QString::fromStdString(*formatted));
    validateNow();
}

void JsonEditor::setValidationEnabled(bool on) {
    validationEnabled_ = on;
    if (on) {
        validateNow();
    } else {
        validation_.stop();
        clearErrorMarks();
        error_.reset();
        errorLine_ = -1;
    }
}

void JsonEditor::clearErrorMarks() {
    markerDeleteAll(errorMarker_);
    SendScintilla(SCI_SETINDICATORCURRENT, static_cast<unsigned long>(errorIndicator_));
    SendScintilla(SCI_INDICATORCLEARRANGE, 0UL, SendScintilla(SCI_GETLENGTH));
}

void JsonEditor::validateNow() {
    validation_.stop();
    if (!validationEnabled_) {
        return;
    }
    clearErrorMarks();
    const std::string_view text = utf8View();
    const bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    error_ = blank ? std::nullopt : jsonSyntaxError(text);
    errorLine_ = -1;
    if (error_) {
        const long length = static_cast<long>(text.size());
        long start = std::min(static_cast<long>(error_->offset), length);
        // At the very end there is nothing to underline: mark the last character instead.
        if (start == length && start > 0) {
            start = SendScintilla(SCI_POSITIONBEFORE, static_cast<unsigned long>(start));
        }
        const long end =
            std::max(start + 1, SendScintilla(SCI_POSITIONAFTER, static_cast<unsigned long>(start)));
        errorLine_ = static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(start)));
        markerAdd(errorLine_, errorMarker_);
        SendScintilla(SCI_SETINDICATORCURRENT, static_cast<unsigned long>(errorIndicator_));
        SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start),
                      std::min(end, length) - start);
    }
    Q_EMIT syntaxChecked(!error_);
}

void JsonEditor::showFind() {
    findBar_->open(false);
}

void JsonEditor::showReplace() {
    findBar_->open(true);
}

bool JsonEditor::isSubclassShortcut(QKeyEvent* event) const {
    return is(formatKeys, event) || is(compactKeys, event) || is(findKeys, event) || is(replaceKeys, event) ||
           (event->key() == Qt::Key_Escape && findBar_->isVisible());
}

bool JsonEditor::handleEditorKey(QKeyEvent* event) {
    if (is(formatKeys, event)) {
        formatText();
        return true;
    }
    if (is(compactKeys, event)) {
        compactText();
        return true;
    }
    if (is(findKeys, event)) {
        showFind();
        return true;
    }
    if (is(replaceKeys, event)) {
        showReplace();
        return true;
    }
    if (event->key() == Qt::Key_Escape && findBar_->isVisible()) {
        findBar_->close();
        return true;
    }
    return false;
}

void JsonEditor::addContextActions(QMenu* menu) {
    menu->addSeparator();
    const bool editable = !isReadOnly();
    QAction* format = menu->addAction(QStringLiteral("格式化"), this, &JsonEditor::formatText);
    format->setShortcut(formatKeys);
    format->setEnabled(editable);
    QAction* compact = menu->addAction(QStringLiteral("压缩"), this, &JsonEditor::compactText);
    compact->setShortcut(compactKeys);
    compact->setEnabled(editable);
    menu->addSeparator();
    menu->addAction(QStringLiteral("查找"), this, &JsonEditor::showFind)->setShortcut(findKeys);
    QAction* replace = menu->addAction(QStringLiteral("替换"), this, &JsonEditor::showReplace);
    replace->setShortcut(replaceKeys);
    replace->setEnabled(editable);
}

void JsonEditor::applyScheme(const Palette& palette) {
    setMarkerBackgroundColor(palette.error, errorMarker_);
    setMarkerForegroundColor(palette.error, errorMarker_);
    setIndicatorForegroundColor(palette.error, errorIndicator_);
}

}  // namespace varnel::frontend
