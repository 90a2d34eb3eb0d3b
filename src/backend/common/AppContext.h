#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varnel {

struct FileFilter {
    std::string displayName;
    std::string pattern;
};

struct OpenDialogOptions {
    std::string defaultDirectory;
    std::string defaultFilename;
    std::string title;
    std::vector<FileFilter> filters;
    bool showHiddenFiles = false;
    bool canCreateDirectories = false;
    bool resolvesAliases = false;
    bool treatPackagesAsDirectories = false;
    bool canChooseDirectories = false;  // a folder is chosen instead of a file
};

// The chosen path (empty when cancelled), or an error when no dialog could be shown.
struct OpenDialogResult {
    std::string path;
    std::string error;
};

// What the window hands to the services once it exists: the handles through which
// dialogs are attached to it. Empty members mean there is no window (tests, varnel-call).
struct AppContext {
    std::function<OpenDialogResult(const OpenDialogOptions&)> openFileDialog;
};

}  // namespace varnel
