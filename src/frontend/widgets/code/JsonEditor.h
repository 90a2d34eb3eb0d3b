#pragma once

#include <QTimer>
#include <optional>

#include "frontend/helpers/JsonSyntax.h"
#include "frontend/widgets/code/CodeEditor.h"

namespace varnel::frontend {

class FindBar;

// The JSON editor: JSON colouring, line numbers, folding, line wrapping, soft tabs of two
// spaces, a marker (and a squiggle, with the reason on hover) where the text stops being JSON,
// Ctrl+F find, Ctrl+H find and replace, Ctrl+I rewrite as two-space-indented JSON and
// Ctrl+Shift+I as compact JSON (both only when the text parses; strings, numbers and key
// order are kept as written). Completion is CodeEditor's hook.
class JsonEditor : public CodeEditor {
    Q_OBJECT

public:
    explicit JsonEditor(QWidget* parent = nullptr);
    ~JsonEditor() override;

    // Both return false and leave the text alone when it is not JSON.
    bool formatText();   // Ctrl+I
    bool compactText();  // Ctrl+Shift+I

    // Pasting rewrites the whole text as indented JSON when the text after the paste parses.
    void setFormatOnPaste(bool on) { formatOnPaste_ = on; }

    void setValidationEnabled(bool on);
    // Checks the text at once (it is checked shortly after each change anyway).
    void validateNow();
    // Where the text stops being JSON; nothing for JSON or blank text.
    const std::optional<JsonSyntaxError>& syntaxError() const { return error_; }
    int errorLine() const { return errorLine_; }  // -1 without an error

    void showFind();
    void showReplace();
    FindBar* findBar() const { return findBar_; }

    void paste() override;

Q_SIGNALS:
    void syntaxChecked(bool valid);

protected:
    void applyScheme(const Palette& palette) override;
    bool handleEditorKey(QKeyEvent* event) override;
    bool isSubclassShortcut(QKeyEvent* event) const override;
    void addContextActions(QMenu* menu) override;

private:
    bool rewrite(int indent);
    void clearErrorMarks();

    FindBar* findBar_;
    QTimer validation_;
    std::optional<JsonSyntaxError> error_;
    int errorLine_ = -1;
    int errorMarker_ = 0;
    int errorIndicator_ = 8;
    bool validationEnabled_ = true;
    bool formatOnPaste_ = false;
};

}  // namespace varnel::frontend
