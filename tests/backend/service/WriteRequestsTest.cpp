// Which console requests a protected connection lets through.
#include <gtest/gtest.h>

#include "backend/types/WriteRequests.h"

namespace write_requests_test {

TEST(WriteRequests, ReadsPassAndEverythingElseChanges) {
    struct Case {
        const char* method;
        const char* path;
        bool changes;
    };
    // clang-format off: one request per line
    const Case cases[] = {
        {"GET", "/_cat/indices?v", false},
        {"get", "logs/_doc/1", false},
        {"HEAD", "/logs", false},
        {"GET", "/_search/scroll", false},
        {"GET", "/logs/_refresh", true},  // these act on GET as well
        {"GET", "/_flush", true},
        {"GET", "/_security/enroll/kibana", true},
        {"POST", "/_search", false},
        {"POST", "/logs-*/_search?size=0", false},
        {"post", "logs/_search/", false},
        {"POST", "/_all/_count", false},
        {"POST", "/logs/_msearch", false},
        {"POST", "/_mget", false},
        {"POST", "/logs,metrics/_field_caps?fields=*", false},
        {"POST", "/logs/_validate/query?explain", false},
        {"POST", "/logs/_explain/1", false},
        {"POST", "/_search/scroll", false},
        {"POST", "/_search/scroll/FGluY2x1ZGVfY29udGV4dF91dWlk", false},
        {"POST", "/logs/_search/template", false},
        {"POST", "/_msearch/template", false},
        {"POST", "/_render/template/my-template", false},
        {"POST", "/logs/_analyze", false},
        {"POST", "/_sql?format=txt", false},
        {"POST", "/logs/_eql/search", false},
        {"POST", "/logs/_async_search", false},
        {"POST", "/logs/_s%65arch", false},  // the cluster decodes before it routes
        {"DELETE", "/_search/scroll", false},
        {"DELETE", "/_search/scroll/_all", false},
        {"DELETE", "/_pit", false},
        // Changes, and look-alikes of reads that change.
        {"PUT", "/logs", true},
        {"DELETE", "/logs", true},
        {"POST", "/logs/_doc", true},
        {"POST", "/logs/_doc/_search", true},  // indexes a document with the id "_search"
        {"POST", "/_scripts/_search", true},   // stores a script named "_search"
        {"PUT", "/logs/_search", true},
        {"POST", "/logs/_bulk", true},
        {"POST", "/logs/_delete_by_query", true},
        {"POST", "/logs/_update_by_query", true},
        {"POST", "/logs/_refresh", true},
        {"POST", "/_tasks/n:1/_cancel", true},
        {"POST", "/_sql/close", true},
        {"POST", "/logs/_explain", true},  // without an id it is no explain request
        {"POST", "/_eql/search", true},
        {"POST", "/logs/_search/scroll", true},
        {"POST", "/a/b/_search", true},
        {"POST", "/logs/_bulk/../_search", true},
        {"POST", "/logs/%2e%2e/_search", true},
        {"POST", "/logs%2F_bulk/_search", true},
        {"POST", "/logs//_search", true},
        {"POST", "/logs/_search%", true},
        {"DELETE", "/logs/_pit", true},
        {"DELETE", "/_async_search/abc", true},
        {"PATCH", "/_search", true},
        {"OPTIONS", "/", true},
        {"", "/_search", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(varnel::changesCluster(c.method, c.path), c.changes) << c.method << " " << c.path;
    }
}

}  // namespace write_requests_test
