#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "backend/types/Config.h"
#include "backend/types/History.h"

// Reading the settings and history files without trusting them: only a regular file (after
// links) of a bounded size is read, and a file that cannot be read is set aside before a
// save replaces it, so the user's connections and history are never silently overwritten.
namespace varnel::settingsfile {

inline constexpr std::size_t kConfigMaxBytes = std::size_t{4} << 20;
inline constexpr std::size_t kHistoryMaxBytes = std::size_t{64} << 20;

// The whole file; nothing with an empty `error` when it does not exist or is a folder,
// nothing with an error naming the path when it exists but cannot be read within the bounds.
std::optional<std::string> readBounded(const std::string& path, std::size_t maxBytes, std::string& error);

// The stored settings, or the defaults with `error` set when the file exists but cannot be
// read as settings. No diagnostic line: the caller tells of it once, not on every read.
Config loadConfig(const std::string& path, std::string& error);
std::vector<History> loadHistory(const std::string& path, std::string& error);

// Called before a save replaces `path`: a file there that cannot be read is renamed to
// "<path>.unreadable-<local date-time>". Returns "" or the error text, in which case the save
// must not go on. `stored` gets the settings the file holds now (the defaults when it was
// set aside or is missing), so a save reads the file it replaces only once.
std::string setAsideUnreadableConfig(const std::string& path, Config& stored);
std::string setAsideUnreadableHistory(const std::string& path);

}  // namespace varnel::settingsfile
