#pragma once

#include <stop_token>
#include <string>

#include "backend/service/IndexExport.h"
#include "backend/types/ResultResp.h"

namespace varnel {

// Dumps an index in the cluster's own formats into a folder: index.json, a create-index body
// (settings without the index's identity, mappings, aliases), and documents.ndjson, _bulk
// pairs whose action names each document's _id (and routing) but no index. Both restore with
// plain REST calls. Each file is written under a temporary name in the folder and renamed
// into place only when the whole dump succeeded.
class IndexDump {
public:
    // A stop requested on `stop` ends the dump before its next page.
    explicit IndexDump(PageRequest send, std::stop_token stop = {});

    // On success the result holds "documents", the number dumped.
    ResultResp run(const std::string& index, const std::string& folder);

private:
    PageRequest send_;
    std::stop_token stop_;
};

// The settings of a create-index body from an index's settings as the cluster reports them:
// without what identifies that one index (its uuid, creation date, name, version and the
// like), which the cluster sets itself or refuses.
nlohmann::json definitionSettings(const nlohmann::json& settings);

}  // namespace varnel
