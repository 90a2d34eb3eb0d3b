#include "backend/system/Update.h"

#include <nlohmann/json.hpp>

#include "backend/common/BuildInfo.h"
#include "backend/http/HttpClient.h"
#include "backend/system/ProcessReport.h"

namespace varnel {

namespace {

std::string trimmed(const std::string& text) {
    constexpr const char* kSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace

ReleaseSource ReleaseSource::fromBuild() {
    return ReleaseSource{build::kReleaseApiUrl, build::kRepoOwner, build::kRepoName};
}

std::string ReleaseSource::latestReleaseUrl() const {
    std::string base = apiBaseUrl;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/repos/" + owner + "/" + repository + "/releases/latest";
}

Update::Update(ReleaseSource source) : source_(std::move(source)) {}

void Update::Start(std::shared_ptr<const AppContext> context) {
    std::lock_guard lock(contextMutex_);
    ctx_ = std::move(context);
}

std::optional<Tag> Update::CheckUpdate() {
    try {
        // A client of its own for this one request: normal verification, its own User-Agent
        // (the release API refuses requests without one) and no other header of ours.
        const http::HttpClient client(http::ClientOptions::libraryDefaults(source_.timeout));
        http::HttpRequest request;
        request.method = "GET";
        request.url = source_.latestReleaseUrl();
        const http::HttpOutcome outcome = client.send(request, http::ConnectionSettings{});
        if (!outcome.ok() || outcome.reply.status != 200) {
            return std::nullopt;
        }
        const auto reply = nlohmann::json::parse(outcome.reply.body, nullptr, false);
        // Anything but an object (including null) is not a release.
        if (!reply.is_object()) {
            return std::nullopt;
        }
        Tag tag = reply.get<Tag>();
        tag.tagName = trimmed(tag.tagName);
        return tag;
    } catch (const std::exception&) {
        // A member of the wrong type, or the client failing to set up.
        return std::nullopt;
    }
}

std::string Update::GetProcessInfo() {
    return processreport::render(processreport::gather());
}

}  // namespace varnel
