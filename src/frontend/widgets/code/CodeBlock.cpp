#include "frontend/widgets/code/CodeBlock.h"

#include <QScrollBar>
#include <QTimer>

namespace varnel::frontend {

namespace {

constexpr int verticalPadding = 8;

}  // namespace

CodeBlock::CodeBlock(QWidget* parent) : CodeBlock(QString(), parent) {}

CodeBlock::CodeBlock(const QString& code, QWidget* parent) : CodeEditor(parent) {
    setObjectName(QStringLiteral("codeBlock"));
    setJsonColouring(true);
    setReadOnly(true);
    setWrapMode(WrapWord);
    setWrapIndentMode(WrapIndentSame);
    setCaretLineVisible(false);
    // A block that cannot be edited has no cursor worth pairing braces for.
    setBraceMatching(NoBraceMatch);
    SendScintilla(SCI_SETEXTRAASCENT, 1UL);
    setText(code);
    connect(this, &QsciScintilla::textChanged, this, &CodeBlock::refit);
}

void CodeBlock::setCode(const QString& code) {
    setText(code);
    setCursorPosition(0, 0);
    refit();
}

void CodeBlock::setFitToContent(bool fit, int maximumHeight) {
    fit_ = fit;
    fitMaximum_ = maximumHeight;
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    refit();
}

int CodeBlock::contentHeight() const {
    // Wrapped lines count as the lines they are drawn on.
    const long documentLines = SendScintilla(SCI_GETLINECOUNT);
    const long visualLines = SendScintilla(SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(documentLines));
    const int lineHeight = static_cast<int>(SendScintilla(SCI_TEXTHEIGHT, 0UL));
    const int scrollBar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
    return static_cast<int>(std::max(visualLines, 1L)) * lineHeight + verticalPadding + scrollBar;
}

void CodeBlock::refit() {
    if (!fit_) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        updateGeometry();
        return;
    }
    // Wrapping is laid out once the width is known: measure after this event.
    QTimer::singleShot(0, this, [this] {
        if (fit_) {
            setFixedHeight(std::min(contentHeight(), fitMaximum_));
        }
    });
}

QSize CodeBlock::sizeHint() const {
    const int width = CodeEditor::sizeHint().width();
    return {width, fit_ ? std::min(contentHeight(), fitMaximum_) : CodeEditor::sizeHint().height()};
}

QSize CodeBlock::minimumSizeHint() const {
    return {60, fontMetrics().height() + verticalPadding};
}

void CodeBlock::resizeEvent(QResizeEvent* event) {
    CodeEditor::resizeEvent(event);
    if (fit_) {
        refit();
    }
}

}  // namespace varnel::frontend
