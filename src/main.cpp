#include <QApplication>
#include <QIcon>
#include <exception>
#include <memory>
#include <string>

#include "app/Startup.h"
#include "backend/common/BuildInfo.h"
#include "backend/common/Diagnostics.h"
#include "backend/config/AppConfig.h"
#include "backend/config/KeychainCredentialStore.h"
#include "frontend/shell/Locale.h"
#include "frontend/views/ViewCatalog.h"

#if defined(VARNEL_COUNT_ALLOCATIONS)
#include "app/AllocationCounter.h"
#include "backend/system/ProcessReport.h"
#endif

int main(int argc, char** argv) {
#if defined(VARNEL_COUNT_ALLOCATIONS)
    varnel::processreport::setAllocationCounter(&varnel::allocations::snapshot);
#endif
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(varnel::build::kAppName));
    QApplication::setApplicationVersion(QString::fromUtf8(varnel::build::kVersion));
    QApplication::setStyle(QStringLiteral("Fusion"));
    varnel::frontend::installChineseLocale();

    varnel::StartupOptions options;
    options.credentials = std::make_shared<varnel::KeychainCredentialStore>(varnel::build::kAppName);
    options.usagePingUrl = varnel::build::kUsagePingUrl;
    options.views = varnel::frontend::viewCatalog();
    std::unique_ptr<varnel::Startup> startup;
    try {
        startup = std::make_unique<varnel::Startup>(std::move(options));
        return startup->run();
    } catch (const std::exception& e) {
        if (startup) {
            startup->appConfig().LogErrToFile(e.what());
        } else {
            // The window could not be built: the error log is still the place for it.
            varnel::AppConfig(nullptr).LogErrToFile(e.what());
        }
        return 1;
    }
}
