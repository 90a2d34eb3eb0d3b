#pragma once

#include <memory>

#include "backend/bridge/Registry.h"

namespace varnel {
class ApiSpec;
class AppConfig;
class ESService;
class Update;
}  // namespace varnel

namespace varnel::bridge {

// The services the window and varnel-call reach, one instance each for the whole run.
struct Services {
    std::shared_ptr<AppConfig> appConfig;
    std::shared_ptr<Update> update;
    std::shared_ptr<ESService> esService;
    // Absent beside an ESService: one is made on it, reading its data on the first question.
    std::shared_ptr<ApiSpec> apiSpec;
};

// Registers every public operation of the services present: group "config" for AppConfig.
std::shared_ptr<Registry> makeRegistry(const Services& services);

void registerAppConfig(Registry& registry, const std::shared_ptr<AppConfig>& appConfig);

// Group "system": the release check and the process report.
void registerUpdate(Registry& registry, const std::shared_ptr<Update>& update);

// Group "service": every public operation of ESService under its own name.
void registerESService(Registry& registry, const std::shared_ptr<ESService>& esService);

// Group "ApiSpec": path, query and body completion and the endpoint a path names.
void registerApiSpec(Registry& registry, const std::shared_ptr<ApiSpec>& apiSpec);

}  // namespace varnel::bridge
