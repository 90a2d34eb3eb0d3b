#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "backend/types/History.h"
#include "frontend/widgets/feedback/Tag.h"

namespace varnel::bridge {
class AsyncRunner;
}

namespace varnel::frontend {

// The console's request history, newest first, as read at creation plus what was sent since.
// Every change is written whole through SaveHistory. Saves go out one at a time, so the file
// ends as the latest list whatever order the workers finish in; and nothing is written before
// the stored list has been read, which a save of the new entries alone would replace.
class RestHistory : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kLimit = 100;

    explicit RestHistory(bridge::AsyncRunner* runner, QObject* parent = nullptr);

    void load();
    bool isLoaded() const { return loaded_; }
    const std::vector<History>& entries() const { return entries_; }

    // Puts the entry first, keeps the newest kLimit, saves.
    void add(History entry);

    // Saves still to be written or under way.
    bool isSaving() const { return saveInFlight_ || saveWanted_; }

Q_SIGNALS:
    void changed();
    void failed(const QString& message);  // for an error toast

private:
    void save();

    bridge::AsyncRunner* runner_;
    std::vector<History> entries_;
    bool loaded_ = false;
    bool saveInFlight_ = false;
    bool saveWanted_ = false;
};

// Entries whose method, path or body holds `filter` (exact case); all for an empty filter.
std::vector<History> filterHistory(const std::vector<History>& entries, const QString& filter);

// GET success, POST info, PUT warning, DELETE error, any other default.
TagKind methodTagKind(const QString& method);

}  // namespace varnel::frontend
