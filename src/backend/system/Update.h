#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/common/AppContext.h"
#include "backend/types/Tag.h"

namespace varnel {

// Where the latest release is asked for: the release API's base URL and the repository.
struct ReleaseSource {
    std::string apiBaseUrl;
    std::string owner;
    std::string repository;
    // Bounds the whole request so a stalled server cannot keep the title bar busy forever.
    std::chrono::milliseconds timeout{30000};

    // The build's release API and repository.
    static ReleaseSource fromBuild();
    // apiBaseUrl + "/repos/OWNER/NAME/releases/latest"
    std::string latestReleaseUrl() const;
};

// The release check and the process report.
class Update {
public:
    explicit Update(ReleaseSource source = ReleaseSource::fromBuild());

    void Start(std::shared_ptr<const AppContext> context);

    // The latest published release, or nothing on any failure or a status other than 200.
    // Versions are not compared here: the caller compares tag_name with its own version.
    std::optional<Tag> CheckUpdate();

    // The report about this process: three sections, 22 figure lines, a line feed after each.
    std::string GetProcessInfo();

private:
    ReleaseSource source_;
    std::mutex contextMutex_;
    std::shared_ptr<const AppContext> ctx_;
};

}  // namespace varnel
