#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/types/Config.h"
#include "backend/types/History.h"

// The settings and history files. Reading is forgiving (defaults for what cannot be
// read); writing produces one fixed layout.
namespace varnel::yamlcodec {

// Starts from `defaults`; a present, readable key replaces its value. A connection's
// `password` key (written by earlier releases) is read into Connect::password.
Config readConfig(std::string_view text, const Config& defaults);
// Without any password.
std::string writeConfig(const Config& config);

std::vector<History> readHistory(std::string_view text);
std::string writeHistory(const std::vector<History>& entries);

}  // namespace varnel::yamlcodec
