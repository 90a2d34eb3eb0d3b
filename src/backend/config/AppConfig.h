#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/common/AppContext.h"
#include "backend/config/CredentialStore.h"
#include "backend/types/Config.h"
#include "backend/types/History.h"

namespace varnel {

// The stored settings ("config.yaml"), the REST console history ("history.yaml"), the
// error log, and the program's name and version. Every read and write of the two files
// takes one lock; files are replaced atomically, so a reader never sees half a file and a
// failed save leaves the previous one intact.
class AppConfig {
public:
    explicit AppConfig(std::shared_ptr<CredentialStore> credentials);

    void Start(std::shared_ptr<const AppContext> context);

    Config GetConfig();
    std::string SaveConfig(Config config);
    std::string SaveTheme(std::string theme);
    std::string GetVersion() const;
    std::string GetAppName() const;
    OpenDialogResult OpenFileDialog(OpenDialogOptions options);
    void LogErrToFile(std::string text);

    std::vector<History> GetHistory();
    std::string SaveHistory(std::vector<History> entries);

    // GetConfig and GetHistory with `readError` set (naming the file and the line) when the
    // file exists but could not be read; the defaults or no entries come with it. The next
    // save sets such a file aside instead of replacing it.
    Config loadConfig(std::string& readError);
    std::vector<History> loadHistory(std::string& readError);

private:
    Config readConfigLocked(std::string& readError);
    std::string writeConfigLocked(const Config& config, const std::string& path);

    std::shared_ptr<CredentialStore> credentials_;
    std::mutex mutex_;  // guards both files
    std::mutex contextMutex_;
    std::shared_ptr<const AppContext> context_;
};

}  // namespace varnel
