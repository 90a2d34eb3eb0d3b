#include "backend/config/AppConfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "backend/common/BuildInfo.h"
#include "backend/common/Diagnostics.h"
#include "backend/config/AtomicFile.h"
#include "backend/config/SettingsPaths.h"
#include "backend/config/YamlCodec.h"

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

}  // namespace

AppConfig::AppConfig(std::shared_ptr<CredentialStore> credentials) : credentials_(std::move(credentials)) {}

void AppConfig::Start(std::shared_ptr<const AppContext> context) {
    std::lock_guard lock(contextMutex_);
    context_ = std::move(context);
}

Config AppConfig::readConfigLocked() {
    Config config = defaultConfig();
    if (auto text = files::readWhole(getConfigPath())) {
        config = yamlcodec::readConfig(*text, config);
    }
    // A password still in the file (earlier releases) wins; the store has the rest.
    for (auto& connect : config.connects) {
        if (!connect.password.empty()) {
            continue;
        }
        std::string error;
        if (auto secret = credentials_->read(std::to_string(connect.id), error)) {
            connect.password = *secret;
        }
    }
    return config;
}

Config AppConfig::GetConfig() {
    std::lock_guard lock(mutex_);
    return readConfigLocked();
}

std::string AppConfig::writeConfigLocked(const Config& config, const std::string& path) {
    // Ids listed in the file before this save: their entries go when they leave the list.
    std::set<std::int64_t> previousIds;
    if (auto text = files::readWhole(path)) {
        for (const auto& connect : yamlcodec::readConfig(*text, Config{}).connects) {
            previousIds.insert(connect.id);
        }
    }
    std::set<std::int64_t> listedIds;
    for (const auto& connect : config.connects) {
        listedIds.insert(connect.id);
        const std::string account = std::to_string(connect.id);
        std::string error = connect.password.empty() ? credentials_->remove(account)
                                                     : credentials_->write(account, connect.password);
        if (!error.empty()) {
            return error;
        }
    }
    for (auto id : previousIds) {
        if (listedIds.count(id) == 0) {
            if (std::string error = credentials_->remove(std::to_string(id)); !error.empty()) {
                return error;
            }
        }
    }
    return files::replaceWhole(path, yamlcodec::writeConfig(config));
}

std::string AppConfig::SaveConfig(Config config) {
    std::lock_guard lock(mutex_);
    const std::string path = getConfigPath();
    diag::out(path);
    return writeConfigLocked(config, path);
}

std::string AppConfig::SaveTheme(std::string theme) {
    std::lock_guard lock(mutex_);
    Config config = readConfigLocked();
    config.theme = std::move(theme);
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
    std::optional<std::string> text;
    {
        std::lock_guard lock(mutex_);
        text = files::readWhole(getHistoryPath());
    }
    if (!text) {
        return {};
    }
    return yamlcodec::readHistory(*text);
}

std::string AppConfig::SaveHistory(std::vector<History> entries) {
    std::lock_guard lock(mutex_);
    const std::string path = getHistoryPath();
    return files::replaceWhole(path, yamlcodec::writeHistory(entries));
}

}  // namespace varnel
