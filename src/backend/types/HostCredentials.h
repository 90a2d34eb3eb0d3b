#pragma once

#include <vector>

#include "backend/types/Config.h"

namespace varnel {

// Takes a user name and password typed into a connection's host (scheme://user:pw@host) out
// of it, so they never reach the settings file: the password goes where passwords are kept
// and the user name fills an empty user name. When the record has both a user name and a
// password, the host's pair was never sent (the record's win) and is only dropped. A record
// whose stored password could not be read keeps its host as it is: which of the two the
// cluster expects cannot be told, and neither may be lost.
void moveHostCredentials(Connect& connect);
void moveHostCredentials(std::vector<Connect>& connects);

}  // namespace varnel
