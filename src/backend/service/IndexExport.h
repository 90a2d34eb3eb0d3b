#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

#include "backend/http/HttpMessage.h"
#include "backend/types/ResultResp.h"

namespace varnel {

// The largest scroll page admitted. Pages go through the streaming page reader and are never
// held as values, so they keep a larger limit than the one of every other reply
// (http::kMaxReplyBodyBytes).
inline constexpr std::size_t kMaxExportPageBytes = std::size_t{512} * 1024 * 1024;

// Sends one request to whichever cluster is current when it is called: the path and query
// are appended to that connection's host.
using ClusterRequest = std::function<http::HttpOutcome(const std::string& method,
                                                       const std::string& pathAndQuery, std::string body)>;
// As ClusterRequest, for a request whose reply may be large: the reply is received into
// replyBuffer's storage, which comes back as its body.
using PageRequest = std::function<http::HttpOutcome(
    const std::string& method, const std::string& pathAndQuery, std::string body, std::string replyBuffer)>;

// Copies the sources of an index's documents into a file as one JSON array, paging with a
// scroll search. Streams: it holds one page of hits and a write buffer, never the index, and
// writes each source exactly as the cluster sent it.
class IndexExport {
public:
    // A stop requested on `stop` ends the export before its next page.
    explicit IndexExport(ClusterRequest send, std::stop_token stop = {});
    // Each page is received into the storage of the one before.
    explicit IndexExport(PageRequest send, std::stop_token stop = {});

    // Creates or empties the file at path, then exports. On failure, a stop included, err says
    // what failed and the partial file stays in place, without the array's closing bracket.
    ResultResp run(const std::string& index, const std::string& query, const std::string& path);

private:
    PageRequest send_;
    std::stop_token stop_;
};

}  // namespace varnel
