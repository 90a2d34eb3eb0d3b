#pragma once

#include <string_view>

namespace varnel {

// Whether a REST request may change the cluster, for protected connections: false only for
// GET and HEAD (but for the refresh and flush endpoints, which also accept GET), for the read
// endpoints sent by POST (_search, _msearch, _count, _mget, _field_caps, _validate/query,
// _explain, _search/scroll, _search/template, _msearch/template, _render/template, _analyze,
// _sql, _eql/search, _async_search), and for DELETE of a scroll or a point in time. A path
// whose shape is not one of these reads, dot segments included, counts as changing.
bool changesCluster(std::string_view method, std::string_view path);

}  // namespace varnel
