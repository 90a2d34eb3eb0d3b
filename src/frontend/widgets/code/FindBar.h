#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;
class QsciScintilla;

namespace varnel::frontend {

// The find box of a code editor (Ctrl+F), with a replace row (Ctrl+H). It floats at the top
// right of the editor; Enter finds the next match, Shift+Enter the previous one, Escape
// closes it and gives the focus back to the editor. Matches wrap around the document.
//
// Child object names: "findText", "findCount", "findCase", "findRegex", "findPrevious",
// "findNext", "findClose", "replaceText", "replaceOne", "replaceAll".
class FindBar : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(QsciScintilla* editor);

    void open(bool withReplace);
    void close();
    bool replaceVisible() const;

    bool findNext(bool forward = true);
    bool replaceCurrent();  // replaces the match that is selected, then finds the next
    int replaceAll();       // as one undoable step; returns how many were replaced
    int countMatches() const;

    QLineEdit* findEdit() const { return findEdit_; }
    QLineEdit* replaceEdit() const { return replaceEdit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void reposition();
    void restyle();
    void updateCount();
    int searchFlags() const;
    bool selectionIsMatch() const;

    QsciScintilla* editor_;
    QLineEdit* findEdit_;
    QLabel* count_;
    QToolButton* caseButton_;
    QToolButton* regexButton_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* close_;
    QWidget* replaceRow_;
    QLineEdit* replaceEdit_;
    QPushButton* replaceOne_;
    QPushButton* replaceAll_;
};

}  // namespace varnel::frontend
