#pragma once

#include <QFrame>
#include <QList>

#include "frontend/widgets/code/Completion.h"

class QListWidget;

namespace varnel::frontend {

// The list of completions under the cursor of a code editor. It never takes the focus: the
// editor keeps typing going and hands it the navigation keys.
//
// Child object names: "completionList".
class CompletionPopup : public QFrame {
    Q_OBJECT

public:
    explicit CompletionPopup(QWidget* editor);

    void setEntries(const QList<Completion>& entries);
    const QList<Completion>& entries() const { return entries_; }
    void showAt(const QPoint& globalTopLeft);

    int currentRow() const;
    void moveCurrent(int delta);  // wraps around at the ends
    QString currentWord() const;

Q_SIGNALS:
    void chosen(const QString& word);

private:
    void restyle();

    QListWidget* list_;
    QList<Completion> entries_;
};

}  // namespace varnel::frontend
