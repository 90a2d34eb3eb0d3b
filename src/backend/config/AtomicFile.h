#pragma once

#include <string>
#include <string_view>

namespace varnel::files {

// Replaces the file whole: a temporary file in the same folder is written, flushed and
// renamed over the target, so the previous contents survive any failure. A new file gets
// 0644 (before the umask), an existing one keeps its mode. A target without write
// permission is refused like a plain write would be. Returns "" or the error text, which
// names the target path.
std::string replaceWhole(const std::string& path, std::string_view contents);

}  // namespace varnel::files
