#pragma once

#include <string_view>

namespace varnel::diag {

// A diagnostic line on standard error, prefixed with the local date and time
// ("2006/01/02 15:04:05 "). Never shown to the user; never give it a secret.
void line(std::string_view text);

// A plain line on standard output (the settings path on save, the current host on connect).
void out(std::string_view text);

}  // namespace varnel::diag
