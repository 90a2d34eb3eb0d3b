#include "backend/bridge/Operations.h"

#include "backend/config/AppConfig.h"
#include "backend/types/JsonFields.h"

namespace varnel {

void to_json(nlohmann::json& j, const FileFilter& f) {
    j = nlohmann::json{{"DisplayName", f.displayName}, {"Pattern", f.pattern}};
}

void from_json(const nlohmann::json& j, FileFilter& f) {
    jsonfields::requireObject(j, "FileFilter");
    jsonfields::read(j, "DisplayName", f.displayName);
    jsonfields::read(j, "Pattern", f.pattern);
}

void from_json(const nlohmann::json& j, OpenDialogOptions& o) {
    jsonfields::requireObject(j, "OpenDialogOptions");
    jsonfields::read(j, "DefaultDirectory", o.defaultDirectory);
    jsonfields::read(j, "DefaultFilename", o.defaultFilename);
    jsonfields::read(j, "Title", o.title);
    if (auto it = j.find("Filters"); it != j.end() && !it->is_null()) {
        o.filters = bridge::codec::decode<std::vector<FileFilter>>(*it);
    }
    jsonfields::read(j, "ShowHiddenFiles", o.showHiddenFiles);
    jsonfields::read(j, "CanCreateDirectories", o.canCreateDirectories);
    jsonfields::read(j, "ResolvesAliases", o.resolvesAliases);
    jsonfields::read(j, "TreatPackagesAsDirectories", o.treatPackagesAsDirectories);
}

}  // namespace varnel

namespace varnel::bridge {

namespace {

// OpenFileDialog reports its error beside the path; the bridge turns it into a failed call.
struct FileDialogAdapter {
    std::shared_ptr<AppConfig> appConfig;
    Fallible<std::string> OpenFileDialog(OpenDialogOptions options) {
        auto result = appConfig->OpenFileDialog(std::move(options));
        return {result.path, result.error};
    }
};

}  // namespace

void registerAppConfig(Registry& registry, const std::shared_ptr<AppConfig>& appConfig) {
    const std::string group = "config";
    const std::string service = "AppConfig";
    registry.add(group, service, "GetConfig", appConfig, &AppConfig::GetConfig);
    registry.add(group, service, "SaveConfig", appConfig, &AppConfig::SaveConfig);
    registry.add(group, service, "SaveTheme", appConfig, &AppConfig::SaveTheme);
    registry.add(group, service, "GetVersion", appConfig, &AppConfig::GetVersion);
    registry.add(group, service, "GetAppName", appConfig, &AppConfig::GetAppName);
    registry.add(group, service, "LogErrToFile", appConfig, &AppConfig::LogErrToFile);
    registry.add(group, service, "GetHistory", appConfig, &AppConfig::GetHistory);
    registry.add(group, service, "SaveHistory", appConfig, &AppConfig::SaveHistory);
    registry.add(group, service, "OpenFileDialog",
                 std::make_shared<FileDialogAdapter>(FileDialogAdapter{appConfig}),
                 &FileDialogAdapter::OpenFileDialog);
}

std::shared_ptr<Registry> makeRegistry(const Services& services) {
    auto registry = std::make_shared<Registry>();
    if (services.appConfig) {
        registerAppConfig(*registry, services.appConfig);
    }
    return registry;
}

}  // namespace varnel::bridge
