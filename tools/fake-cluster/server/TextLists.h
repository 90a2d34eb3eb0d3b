#pragma once

#include <string>
#include <vector>

namespace fakecluster {

// "a,,b," → {"a", "b"}: the comma lists of paths and parameters, empty items dropped.
std::vector<std::string> splitCommaList(const std::string& text);

}  // namespace fakecluster
