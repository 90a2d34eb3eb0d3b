#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/apispec/ApiCatalog.h"

namespace varnel {

class ESService;

struct ApiSpecOptions {
    // The generated data file: the embedded resource, or a file (tests give broken ones).
    std::string dataFile = ":/api-spec/es-api.json";
    // The user interface's store of remembered index names; empty: its default place.
    std::string knownIndexFile{};
    std::chrono::steady_clock::duration refreshInterval = std::chrono::seconds(30);
    std::function<std::chrono::steady_clock::time_point()> clock{};  // empty: the steady clock
};

// What the console and varnel-call know of the REST API: path, query and body completion and
// the endpoint a path names, from the generated data file (read on the first question) and
// the current cluster's index and alias names.
//
// A path candidate's text replaces the token before the cursor: the text after the path's
// last "/" (or, in an index list, its last ","), a query's last "&" or a parameter's "=".
// A body candidate replaces the key or value typed so far, without its quotes.
class ApiSpec {
public:
    struct Answer {
        nlohmann::json value;  // an array of candidates, the description, or null
        std::string error;     // the data file could not be read
    };

    explicit ApiSpec(std::shared_ptr<ESService> esService, ApiSpecOptions options = {});

    Answer CompletePath(std::string method, std::string text);
    Answer CompleteBody(std::string method, std::string path, std::string textBeforeCursor);
    // {api, docUrl, path, methods, stability, since, body, parameters}; null when no endpoint fits.
    Answer Describe(std::string method, std::string path);

    // The index and alias names offered for a path part, sorted: the current cluster's and the
    // remembered ones.
    std::shared_ptr<const std::vector<std::string>> indexNames();

    // The place the user interface keeps its remembered index names.
    static std::string defaultKnownIndexFile();

    static constexpr std::size_t kNameLimit = 200;

private:
    const apispec::ApiCatalog* catalog(std::string& error);
    nlohmann::json completeQuery(const apispec::ApiCatalog& catalog, std::string_view method,
                                 std::string_view text);
    std::chrono::steady_clock::time_point now() const;
    std::vector<std::string> fetchClusterNames() const;
    bool refreshKnownNames();

    std::shared_ptr<ESService> esService_;
    ApiSpecOptions options_;

    std::once_flag loadOnce_;
    std::optional<apispec::ApiCatalog> catalog_;
    std::string loadError_;

    std::mutex fetchMutex_;  // one fetch of the cluster's names at a time
    std::mutex namesMutex_;
    std::string clusterKey_;
    std::optional<std::chrono::steady_clock::time_point> fetchedAt_;
    std::vector<std::string> clusterNames_;
    std::vector<std::string> knownNames_;
    std::string knownStamp_;
    std::shared_ptr<const std::vector<std::string>> names_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace varnel
