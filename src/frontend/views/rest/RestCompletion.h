#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "frontend/widgets/code/Completion.h"

namespace varnel::frontend {

// The query words the body editor offers, in their fixed order, with their categories. A word
// may stand twice ("terms" is a keyword and an aggregation); the list shows its first entry.
const QList<Completion>& dslWords();

// The words the path editor offers before the remembered index names.
const QStringList& pathWords();

// Body editor: the words that start with `word` (exact case), alphabetical, each word once.
QList<Completion> dslCompletions(const QString& word);

// Path editor: the entries of `source` holding the letters of `word` in order, ignoring case.
// Those that begin with the word come first; the others by how early and how close together
// the letters stand; ties alphabetical; each text once; no category.
QList<Completion> pathCompletions(const QStringList& source, const QString& word);

}  // namespace varnel::frontend
