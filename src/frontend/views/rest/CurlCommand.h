#pragma once

#include <QString>

#include "backend/types/Config.h"

namespace varnel::frontend {

// A text as one word of a POSIX shell: in single quotes, each single quote written as '\''.
QString shellQuoted(const QString& text);

// The curl command that sends what the console would send for this method, path and body to
// the connection's host. It never holds a password: a user name becomes -u 'USER' so curl asks
// for it, and user information inside the host is left out. As the console does, the body
// goes with every method but GET, HEAD and OPTIONS; a path without "/" in front gets one.
// A body starting with "@" goes as --data-raw, which curl never reads as a file name.
// Other secrets are shell variables the user sets: an API key as "Authorization: ApiKey
// $ES_API_KEY", a token as "Authorization: Bearer $ES_TOKEN", a client certificate and its
// key as the files "$ES_CLIENT_CERT" and "$ES_CLIENT_KEY".
QString curlCommand(const QString& method, const Connect& connect, const QString& path, const QString& body);

}  // namespace varnel::frontend
