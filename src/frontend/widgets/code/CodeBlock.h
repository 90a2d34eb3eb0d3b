#pragma once

#include "frontend/widgets/code/CodeEditor.h"

namespace varnel::frontend {

// Read-only code with JSON colouring, left aligned, long lines wrapped, optionally with line
// numbers. By default it fills the room it is given and scrolls; with fit-to-content it is as
// tall as its text (up to a maximum), for blocks inside lists and panels.
class CodeBlock : public CodeEditor {
    Q_OBJECT

public:
    explicit CodeBlock(QWidget* parent = nullptr);
    explicit CodeBlock(const QString& code, QWidget* parent = nullptr);

    void setCode(const QString& code);
    QString code() const { return text(); }

    void setFitToContent(bool fit, int maximumHeight = QWIDGETSIZE_MAX);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentHeight() const;
    void refit();

    bool fit_ = false;
    int fitMaximum_ = QWIDGETSIZE_MAX;
};

}  // namespace varnel::frontend
