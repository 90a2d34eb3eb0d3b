#include "backend/bridge/Operations.h"

#include "backend/apispec/ApiSpec.h"
#include "backend/config/AppConfig.h"
#include "backend/service/ESService.h"
#include "backend/system/Update.h"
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
    jsonfields::read(j, "CanChooseDirectories", o.canChooseDirectories);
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

// A settings or history file that could not be read: the settings reply carries the error
// as loadError beside the defaults, so views reading only the members keep working; the
// history call fails with it, which the console already shows.
struct ReadAdapter {
    std::shared_ptr<AppConfig> appConfig;
    nlohmann::json GetConfig() {
        std::string readError;
        nlohmann::json config = appConfig->loadConfig(readError);
        if (!readError.empty()) {
            config["loadError"] = readError;
        }
        return config;
    }
    Fallible<std::vector<History>> GetHistory() {
        std::string readError;
        auto entries = appConfig->loadHistory(readError);
        return {std::move(entries), readError};
    }
};

// The data file's read error fails the call; no match is a null or empty answer.
struct ApiSpecAdapter {
    std::shared_ptr<ApiSpec> apiSpec;
    static Fallible<nlohmann::json> fallible(ApiSpec::Answer answer) {
        return {std::move(answer.value), std::move(answer.error)};
    }
    Fallible<nlohmann::json> CompletePath(std::string method, std::string text) {
        return fallible(apiSpec->CompletePath(std::move(method), std::move(text)));
    }
    Fallible<nlohmann::json> CompleteBody(std::string method, std::string path,
                                          std::string textBeforeCursor) {
        return fallible(
            apiSpec->CompleteBody(std::move(method), std::move(path), std::move(textBeforeCursor)));
    }
    Fallible<nlohmann::json> Describe(std::string method, std::string path) {
        return fallible(apiSpec->Describe(std::move(method), std::move(path)));
    }
};

}  // namespace

void registerAppConfig(Registry& registry, const std::shared_ptr<AppConfig>& appConfig) {
    const std::string group = "config";
    const std::string service = "AppConfig";
    auto reads = std::make_shared<ReadAdapter>(ReadAdapter{appConfig});
    registry.add(group, service, "GetConfig", reads, &ReadAdapter::GetConfig);
    registry.add(group, service, "SaveConfig", appConfig, &AppConfig::SaveConfig);
    registry.add(group, service, "SaveTheme", appConfig, &AppConfig::SaveTheme);
    registry.add(group, service, "RetryCredentialStore", appConfig, &AppConfig::RetryCredentialStore);
    registry.add(group, service, "GetVersion", appConfig, &AppConfig::GetVersion);
    registry.add(group, service, "GetAppName", appConfig, &AppConfig::GetAppName);
    registry.add(group, service, "LogErrToFile", appConfig, &AppConfig::LogErrToFile);
    registry.add(group, service, "GetHistory", reads, &ReadAdapter::GetHistory);
    registry.add(group, service, "SaveHistory", appConfig, &AppConfig::SaveHistory);
    registry.add(group, service, "OpenFileDialog",
                 std::make_shared<FileDialogAdapter>(FileDialogAdapter{appConfig}),
                 &FileDialogAdapter::OpenFileDialog);
}

void registerUpdate(Registry& registry, const std::shared_ptr<Update>& update) {
    const std::string group = "system";
    const std::string service = "Update";
    registry.add(group, service, "CheckUpdate", update, &Update::CheckUpdate);
    registry.add(group, service, "GetProcessInfo", update, &Update::GetProcessInfo);
}

void registerESService(Registry& registry, const std::shared_ptr<ESService>& esService) {
    const std::string group = "service";
    const std::string service = "ESService";
    registry.add(group, service, "SetConnect", esService, &ESService::SetConnect);
    registry.add(group, service, "TestClient", esService, &ESService::TestClient);
    registry.add(group, service, "UseConnect", esService, &ESService::UseConnect);
    registry.add(group, service, "GetServerInfo", esService, &ESService::GetServerInfo);
    registry.add(group, service, "TestConnect", esService, &ESService::TestConnect);
    registry.add(group, service, "AllowWrites", esService, &ESService::AllowWrites);
    registry.add(group, service, "GetHealth", esService, &ESService::GetHealth);
    registry.add(group, service, "GetStats", esService, &ESService::GetStats);
    registry.add(group, service, "GetClusterSettings", esService, &ESService::GetClusterSettings);
    registry.add(group, service, "GetNodes", esService, &ESService::GetNodes);
    registry.add(group, service, "GetShards", esService, &ESService::GetShards);
    registry.add(group, service, "ExplainAllocation", esService, &ESService::ExplainAllocation);
    registry.add(group, service, "GetDiskWatermarks", esService, &ESService::GetDiskWatermarks);
    registry.add(group, service, "GetIndexes", esService, &ESService::GetIndexes);
    registry.add(group, service, "CreateIndex", esService, &ESService::CreateIndex);
    registry.add(group, service, "GetIndexInfo", esService, &ESService::GetIndexInfo);
    registry.add(group, service, "GetIndexSettings", esService, &ESService::GetIndexSettings);
    registry.add(group, service, "GetIndexMappings", esService, &ESService::GetIndexMappings);
    registry.add(group, service, "GetIndexSegments", esService, &ESService::GetIndexSegments);
    registry.add(group, service, "GetIndexAliases", esService, &ESService::GetIndexAliases);
    registry.add(group, service, "DeleteIndex", esService, &ESService::DeleteIndex);
    registry.add(group, service, "OpenCloseIndex", esService, &ESService::OpenCloseIndex);
    registry.add(group, service, "MergeSegments", esService, &ESService::MergeSegments);
    registry.add(group, service, "Refresh", esService, &ESService::Refresh);
    registry.add(group, service, "Flush", esService, &ESService::Flush);
    registry.add(group, service, "CacheClear", esService, &ESService::CacheClear);
    registry.add(group, service, "AddDocument", esService, &ESService::AddDocument);
    registry.add(group, service, "GetDoc10", esService, &ESService::GetDoc10);
    registry.add(group, service, "Search", esService, &ESService::Search);
    registry.add(group, service, "GetTasks", esService, &ESService::GetTasks);
    registry.add(group, service, "CancelTasks", esService, &ESService::CancelTasks);
    registry.add(group, service, "DownloadESIndex", esService, &ESService::DownloadESIndex);
    registry.add(group, service, "DumpIndex", esService, &ESService::DumpIndex);
    registry.add(group, service, "RestoreIndex", esService, &ESService::RestoreIndex);
}

void registerApiSpec(Registry& registry, const std::shared_ptr<ApiSpec>& apiSpec) {
    const std::string group = "ApiSpec";
    const std::string service = "ApiSpec";
    auto adapter = std::make_shared<ApiSpecAdapter>(ApiSpecAdapter{apiSpec});
    registry.add(group, service, "CompletePath", adapter, &ApiSpecAdapter::CompletePath);
    registry.add(group, service, "CompleteBody", adapter, &ApiSpecAdapter::CompleteBody);
    registry.add(group, service, "Describe", adapter, &ApiSpecAdapter::Describe);
}

std::shared_ptr<Registry> makeRegistry(const Services& services) {
    auto registry = std::make_shared<Registry>();
    if (services.appConfig) {
        registerAppConfig(*registry, services.appConfig);
    }
    if (services.update) {
        registerUpdate(*registry, services.update);
    }
    if (services.esService) {
        registerESService(*registry, services.esService);
    }
    if (services.apiSpec) {
        registerApiSpec(*registry, services.apiSpec);
    } else if (services.esService) {
        registerApiSpec(*registry, std::make_shared<ApiSpec>(services.esService));
    }
    return registry;
}

}  // namespace varnel::bridge
