#include "ShellTestSupport.h"

#include <QDir>
#include <QFile>

#include "backend/bridge/Operations.h"
#include "backend/config/AppConfig.h"
#include "backend/config/MemoryCredentialStore.h"
#include "backend/system/Update.h"

namespace varnel::test {

TemporaryHome::TemporaryHome() : previousHome_(qgetenv("HOME")), previousCwd_(QDir::currentPath()) {
    qputenv("HOME", dir_.path().toLocal8Bit());
    QDir::setCurrent(dir_.path());
}

TemporaryHome::~TemporaryHome() {
    QDir::setCurrent(previousCwd_);
    qputenv("HOME", previousHome_);
}

void TemporaryHome::writeSettings(const QString& yaml) const {
    QDir().mkpath(settingsFolder());
    QFile file(settingsFolder() + QStringLiteral("/config.yaml"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(yaml.toUtf8());
    }
}

std::shared_ptr<const bridge::Registry> shellRegistry(const std::string& releaseApiBase) {
    bridge::Services services;
    services.appConfig = std::make_shared<AppConfig>(std::make_shared<MemoryCredentialStore>());
    services.update =
        std::make_shared<Update>(ReleaseSource{releaseApiBase, "acme", "tool", std::chrono::seconds(5)});
    return bridge::makeRegistry(services);
}

}  // namespace varnel::test
