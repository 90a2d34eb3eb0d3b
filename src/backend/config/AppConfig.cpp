#include "backend/config/AppConfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "backend/common/BuildInfo.h"
#include "backend/common/Diagnostics.h"
#include "backend/config/AtomicFile.h"
#include "backend/config/SettingsFile.h"
#include "backend/config/SettingsPaths.h"
#include "backend/config/YamlCodec.h"
#include "backend/types/ConnectIds.h"
#include "backend/types/HostCredentials.h"

namespace varnel {
namespace {

constexpr const char* kConfigFile = "config.yaml";
constexpr const char* kHistoryFile = "history.yaml";
constexpr const char* kErrorLog = "error.log";

std::string getConfigPath() {
    return settings::resolve(kConfigFile);
}
std::string getHistoryPath() {
    return settings::resolve(kHistoryFile);
}

// Every secret of a connection has an entry of its own in the store. The password keeps
// the bare id, the account of earlier releases.
struct SecretSlot {
    const char* suffix;
    std::string Connect::*member;
    const char* name;  // in the failure of a save
};

constexpr SecretSlot kSecretSlots[] = {
    {"", &Connect::password, "密码"},
    {"/apikey", &Connect::apiKey, "API 密钥"},
    {"/token", &Connect::token, "令牌"},
    {"/clientkey", &Connect::clientKey, "客户端私钥"},
};

std::string accountOf(std::int64_t id, const SecretSlot& slot) {
    return std::to_string(id) + slot.suffix;
}

bool sameWord(const std::string& text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The secrets a connection's choices use: only those are read, and a save drops the others,
// so a connection asks the store no more often than one with a password alone.
bool usesSlot(const Connect& connect, const SecretSlot& slot) {
    if (slot.member == &Connect::password) {
        return connect.authType.empty() || sameWord(connect.authType, "basic");
    }
    if (slot.member == &Connect::apiKey) {
        return sameWord(connect.authType, "apikey");
    }
    if (slot.member == &Connect::token) {
        return sameWord(connect.authType, "bearer");
    }
    return !connect.clientCert.empty();
}

}  // namespace

AppConfig::AppConfig(std::shared_ptr<CredentialStore> credentials) : credentials_(std::move(credentials)) {}

void AppConfig::Start(std::shared_ptr<const AppContext> context) {
    std::lock_guard lock(contextMutex_);
    context_ = std::move(context);
}

void AppConfig::noteOnce(const std::string& text) {
    std::lock_guard lock(notedMutex_);
    if (noted_.insert(text).second) {
        diag::line(text);
    }
}

Config AppConfig::readFileLocked(std::string& readError) {
    Config config = settingsfile::loadConfig(getConfigPath(), readError);
    if (!readError.empty()) {
        noteOnce(readError);
    }
    // Until the next save writes the new ids, every read renumbers the same way.
    if (const auto repeated = renumberRepeatedIds(config.connects); !repeated.empty()) {
        std::string moved;
        for (std::size_t i : repeated) {
            moved += (moved.empty() ? "" : ", ") + std::string("#") + std::to_string(i + 1) + " -> " +
                     std::to_string(config.connects[i].id);
        }
        noteOnce("connections repeating an earlier id were renumbered, without a password: " + moved);
    }
    return config;
}

void AppConfig::fillSecrets(Config& config) {
    // One reader at a time, so views loading together ask the store once between them.
    std::lock_guard lock(storeMutex_);
    std::string unreadIds;
    bool failedNow = false;
    for (auto& connect : config.connects) {
        // A renumbered connection's new id may still hold stale entries, which are not its own.
        if (connect.idRenumbered || connect.secretUnavailable) {
            continue;
        }
        for (const SecretSlot& slot : kSecretSlots) {
            // A password still in the file (earlier releases) wins; the store has the rest.
            std::string& secret = connect.*slot.member;
            if (!secret.empty() || !usesSlot(connect, slot)) {
                continue;
            }
            const std::string account = accountOf(connect.id, slot);
            if (const auto known = knownSecrets_.find(account); known != knownSecrets_.end()) {
                secret = known->second;
                continue;
            }
            // Once the store has failed it is not asked again until the user says so: a
            // stalled daemon would make every read wait out its time-out, and a cancelled
            // unlock prompt would come back for every secret and every view.
            if (storeFailure_.empty()) {
                std::string error;
                auto stored = credentials_->read(account, error);
                if (error.empty()) {
                    secret = stored.value_or(std::string());
                    knownSecrets_[account] = secret;
                    continue;
                }
                storeFailure_ = error;
                failedNow = true;
            }
            connect.secretUnavailable = true;
            unreadIds += (unreadIds.empty() ? "" : ", ") + std::to_string(connect.id);
            break;
        }
    }
    if (failedNow) {
        diag::line("secrets of connections " + unreadIds + " unavailable: " + storeFailure_);
    }
}

bool AppConfig::knownAbsent(const std::string& account) {
    std::lock_guard lock(storeMutex_);
    const auto known = knownSecrets_.find(account);
    return known != knownSecrets_.end() && known->second.empty();
}

void AppConfig::rememberSecret(const std::string& account, std::string secret) {
    std::lock_guard lock(storeMutex_);
    knownSecrets_[account] = std::move(secret);
}

std::string AppConfig::RetryCredentialStore() {
    std::lock_guard lock(storeMutex_);
    storeFailure_.clear();
    knownSecrets_.clear();
    return {};
}

Config AppConfig::readSettingsFile(std::string& readError) {
    std::lock_guard lock(mutex_);
    return readFileLocked(readError);
}

Config AppConfig::GetConfig() {
    std::string readError;
    return loadConfig(readError);
}

Config AppConfig::loadConfig(std::string& readError) {
    Config config = readSettingsFile(readError);
    // Outside the file lock: a store that takes its time holds up no save.
    fillSecrets(config);
    return config;
}

std::string AppConfig::writeConfigLocked(const Config& config, const std::string& path) {
    // A file that cannot be read is kept beside; the credential entries of its ids stay.
    Config stored;
    if (std::string error = settingsfile::setAsideUnreadableConfig(path, stored); !error.empty()) {
        return error;
    }
    // Ids listed in the file before this save: their entries go when they leave the list.
    std::set<std::int64_t> previousIds;
    for (const auto& connect : stored.connects) {
        previousIds.insert(connect.id);
    }
    // A secret given under an id wins over an empty one under the same id, and a secret
    // that could not be read and was not replaced stays as it is.
    std::map<std::string, std::pair<std::string, const char*>> stores;
    std::set<std::string> kept;
    std::map<std::string, const char*> removals;
    std::set<std::int64_t> listedIds;
    for (const auto& connect : config.connects) {
        listedIds.insert(connect.id);
        for (const SecretSlot& slot : kSecretSlots) {
            const std::string account = accountOf(connect.id, slot);
            const std::string& secret = connect.*slot.member;
            if (connect.secretUnavailable && (secret.empty() || !usesSlot(connect, slot))) {
                kept.insert(account);
            } else if (!secret.empty() && usesSlot(connect, slot)) {
                stores.try_emplace(account, secret, slot.name);
            } else if (usesSlot(connect, slot) || !knownAbsent(account)) {
                removals.try_emplace(account, slot.name);
            }
        }
    }
    for (auto id : previousIds) {
        if (listedIds.count(id) == 0) {
            for (const SecretSlot& slot : kSecretSlots) {
                const std::string account = accountOf(id, slot);
                if (slot.member == &Connect::password || !knownAbsent(account)) {
                    removals.try_emplace(account, slot.name);
                }
            }
        }
    }
    std::erase_if(removals, [&](const auto& removal) {
        return stores.count(removal.first) != 0 || kept.count(removal.first) != 0;
    });

    // Secrets first, each one's former value kept: a store that refuses one leaves nothing
    // saved, and a file that cannot be written puts the former values back, so a failed save
    // changes neither. Removals only once the file no longer lists what they remove. No
    // further call once the store has failed: each call of a stalled store waits out its
    // time-out.
    std::vector<WrittenSecret> written;
    for (const auto& [account, secret] : stores) {
        WrittenSecret entry{account, std::nullopt, false};
        entry.formerKnown = formerSecret(account, entry.former);
        if (entry.formerKnown && entry.former.value_or(std::string()) == secret.first) {
            continue;  // stored as it is
        }
        if (std::string error = credentials_->write(account, secret.first); !error.empty()) {
            const std::string undone = restoreSecrets(written);
            return std::string("凭据存储未能保存") + secret.second + "，设置未改动：" + error + undone;
        }
        rememberSecret(account, secret.first);
        written.push_back(std::move(entry));
    }
    if (std::string error = files::replaceWhole(path, yamlcodec::writeConfig(config)); !error.empty()) {
        return error + restoreSecrets(written);
    }
    for (const auto& [account, name] : removals) {
        if (std::string error = credentials_->remove(account); !error.empty()) {
            return std::string("设置已保存，但") + name + "未能从凭据存储删除：" + error;
        }
        rememberSecret(account, {});
    }
    return {};
}

bool AppConfig::formerSecret(const std::string& account, std::optional<std::string>& former) {
    {
        std::lock_guard lock(storeMutex_);
        if (const auto known = knownSecrets_.find(account); known != knownSecrets_.end()) {
            if (!known->second.empty()) {
                former = known->second;
            }
            return true;
        }
        if (!storeFailure_.empty()) {
            return false;
        }
    }
    std::string error;
    former = credentials_->read(account, error);
    return error.empty();
}

std::string AppConfig::restoreSecrets(const std::vector<WrittenSecret>& written) {
    std::string failures;
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        std::string error = "its former value is unknown";
        if (it->formerKnown) {
            error = it->former ? credentials_->write(it->account, *it->former)
                               : credentials_->remove(it->account);
        }
        if (error.empty()) {
            rememberSecret(it->account, it->former.value_or(std::string()));
        } else {
            failures += (failures.empty() ? "" : "; ") + it->account + ": " + error;
        }
    }
    // The account names the connection's id only, never a secret.
    return failures.empty() ? std::string() : "；凭据存储中已写入的新值未能撤回（" + failures + "）";
}

std::string AppConfig::SaveConfig(Config config) {
    moveHostCredentials(config.connects);
    std::lock_guard lock(mutex_);
    const std::string path = getConfigPath();
    diag::out(path);
    return writeConfigLocked(config, path);
}

std::string AppConfig::SaveTheme(std::string theme) {
    std::lock_guard lock(mutex_);
    std::string readError;
    Config config = readFileLocked(readError);
    // A theme leaves the stored secrets as they are, so the store is asked only for a host
    // still carrying a password, which the save moves to the store unless one is there.
    for (auto& connect : config.connects) {
        connect.secretUnavailable = connect.password.empty() && connect.host.find('@') == std::string::npos;
    }
    fillSecrets(config);
    config.theme = std::move(theme);
    moveHostCredentials(config.connects);
    return writeConfigLocked(config, getConfigPath());
}

std::string AppConfig::GetVersion() const {
    return build::kVersion;
}

std::string AppConfig::GetAppName() const {
    return build::kAppName;
}

OpenDialogResult AppConfig::OpenFileDialog(OpenDialogOptions options) {
    std::shared_ptr<const AppContext> context;
    {
        std::lock_guard lock(contextMutex_);
        context = context_;
    }
    if (!context || !context->openFileDialog) {
        return {{}, "no window to attach the dialog to"};
    }
    return context->openFileDialog(options);
}

void AppConfig::LogErrToFile(std::string text) {
    int fd = ::open(kErrorLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        diag::line(std::string("Failed to open log file: open ") + kErrorLog + ": " + std::strerror(errno));
        return;
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            diag::line(std::string("Failed to write to log file: write ") + kErrorLog + ": " +
                       std::strerror(errno));
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::vector<History> AppConfig::GetHistory() {
    std::string readError;
    return loadHistory(readError);
}

std::vector<History> AppConfig::loadHistory(std::string& readError) {
    std::lock_guard lock(mutex_);
    return settingsfile::loadHistory(getHistoryPath(), readError);
}

std::string AppConfig::SaveHistory(std::vector<History> entries) {
    std::lock_guard lock(mutex_);
    const std::string path = getHistoryPath();
    if (std::string error = settingsfile::setAsideUnreadableHistory(path); !error.empty()) {
        return error;
    }
    return files::replaceWhole(path, yamlcodec::writeHistory(entries));
}

}  // namespace varnel
