#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Call.h"
#include "Reply.h"

namespace fakecluster {

struct CatColumn {
    std::string name;
    std::string aliases;  // comma-separated
    bool rightAligned = false;
    bool byDefault = true;
    std::string description;
};

using CatRow = std::map<std::string, std::optional<std::string>>;  // by column name; nullopt is null

// Applies h= (names or aliases, as requested, unknown ones dropped), s=, v, help and format= the way the
// cluster's tabular listings do: JSON rows keyed by the requested names, or an aligned text table.
Reply renderCat(const Call& call, const std::vector<CatColumn>& columns, std::vector<CatRow> rows);

}  // namespace fakecluster
