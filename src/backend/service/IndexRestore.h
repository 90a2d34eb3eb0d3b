#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include "backend/service/IndexExport.h"
#include "backend/types/ResultResp.h"

namespace varnel {

// How a restore sends its batches.
struct RestoreLimits {
    std::size_t batchBytes = std::size_t{4} << 20;  // a single larger document goes alone
    int attempts = 8;                               // per batch, the first included
    std::chrono::milliseconds firstPause{250};      // doubles with each 429 in a row
};

// Restores a dump (index.json, documents.ndjson) into a new index: creates it from the
// definition, then loads the documents through _bulk in batches of bounded size, a few in
// flight at once, sending a batch (or the pairs of it) refused with 429 again after a growing
// pause. It never touches an index that exists.
class IndexRestore {
public:
    // A stop requested on `stop` ends the restore before its next batch.
    explicit IndexRestore(PageRequest send, std::stop_token stop = {}, RestoreLimits limits = {});

    // The result holds "indexed", "failed" and "failures" (the first failures' reasons), also
    // when err says why the restore ended early; then the new index stays, as err says.
    ResultResp run(const std::string& folder, const std::string& name);

private:
    PageRequest send_;
    std::stop_token stop_;
    RestoreLimits limits_;
};

}  // namespace varnel
