#pragma once

#include <string>

namespace varnel::settings {

// Where a file of the settings folder lives: "<home>/.varnel/<fileName>", creating the
// folder (one level, 0777 before the umask) when it is missing. Resolved anew on every
// call. When the home folder is unknown or the folder cannot be created, a diagnostic
// line is written and the bare file name (relative to the working directory) is returned.
std::string resolve(const std::string& fileName);

}  // namespace varnel::settings
