#pragma once

#include <QString>
#include <QStringList>

namespace varnel::frontend {

// Index names seen in index listings, remembered across runs and clusters so the REST
// console can offer them as path completions. The index view is the only writer.
//
// The list lives as a JSON array under "varnel_indexes" in the user interface's own
// key-value file (not the settings or history files). All functions run on the UI thread.
class KnownIndexes {
public:
    static constexpr int kLimit = 1000;
    static constexpr const char* kKey = "varnel_indexes";

    // The stored names, oldest first. An absent entry is the empty list; a stored value
    // that is not a JSON array of texts gives the empty list and sets `error`.
    static QStringList load(QString* error = nullptr);

    // Appends each name not yet known, in the given order, and keeps the last kLimit.
    // Returns the empty text on success; on an unreadable stored value or a failed write
    // the reason, and the stored value is left as it was.
    static QString add(const QStringList& names);

    // The key-value file; tests point it at a temporary file (the empty text restores
    // the default under the user's config folder).
    static QString storeFile();
    static void setStoreFile(const QString& path);
};

}  // namespace varnel::frontend
