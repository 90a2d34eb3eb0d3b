#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

    // The settings file alone, without asking the credential store: what the start needs
    // before the window opens (its size), so a stalled or locked store never delays it.
    Config readSettingsFile(std::string& readError);

    // After the store failed, reads no longer ask it and the secrets of this run's reads
    // are remembered; this forgets both, so the next read asks the store again (and a locked
    // one may prompt again). Always "".
    std::string RetryCredentialStore();

private:
    Config readFileLocked(std::string& readError);
    void fillSecrets(Config& config);
    void rememberSecret(const std::string& account, std::string secret);
    bool knownAbsent(const std::string& account);
    void noteOnce(const std::string& text);
    std::string writeConfigLocked(const Config& config, const std::string& path);
    // A secret a save wrote, with what the store held before (when that could be told).
    struct WrittenSecret {
        std::string account;
        std::optional<std::string> former;  // none: the store held no such entry
        bool formerKnown = false;
    };
    // What the store holds under `account`, from this run's reads or by asking it; false
    // when that cannot be told.
    bool formerSecret(const std::string& account, std::optional<std::string>& former);
    // Puts back what `written` replaced, newest first; "" or a text naming what could not be.
    std::string restoreSecrets(const std::vector<WrittenSecret>& written);

    std::shared_ptr<CredentialStore> credentials_;
    std::mutex mutex_;  // guards both files
    // Guards the store's reads with what they learnt: the secrets read or written in this
    // run by account, and the first read failure, after which the store is not asked.
    std::mutex storeMutex_;
    std::map<std::string, std::string> knownSecrets_;
    std::string storeFailure_;
    // Diagnostics of the settings file, each told once per run rather than on every read.
    std::mutex notedMutex_;
    std::set<std::string> noted_;
    std::mutex contextMutex_;
    std::shared_ptr<const AppContext> context_;
};

}  // namespace varnel
