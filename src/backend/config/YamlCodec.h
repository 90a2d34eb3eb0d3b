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
// The same, but a text that is not a settings document (not UTF-8 YAML, an unclosed quote,
// not a mapping, `connects` not a list, more nodes than such a text holds without aliases)
// gives `defaults` and sets `error`, which names the line.
Config readConfig(std::string_view text, const Config& defaults, std::string& error);
// Without any password.
std::string writeConfig(const Config& config);

std::vector<History> readHistory(std::string_view text);
// The same, with `error` set (and no entries) for a text that is not a history document.
std::vector<History> readHistory(std::string_view text, std::string& error);
std::string writeHistory(const std::vector<History>& entries);

}  // namespace varnel::yamlcodec
