#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace varnel::frontend {

// One entry of a completion list: the word that replaces the current word, and an optional
// category shown beside it ("keyword", "aggregation", ...).
struct Completion {
    QString word;
    QString category = {};
};

// The editor's user decides what to offer: given the word before the cursor (possibly empty,
// when the list was asked for by shortcut), the entries to show, in display order.
using CompletionSource = std::function<QList<Completion>(const QString& currentWord)>;

}  // namespace varnel::frontend
