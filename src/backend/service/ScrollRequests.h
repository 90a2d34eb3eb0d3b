#pragma once

#include <string>
#include <string_view>

#include "backend/service/IndexExport.h"

namespace varnel {

// The body of the request for a scroll's next page.
std::string scrollBody(const std::string& scrollId);

// What the cluster said when it refused a request: the error document's type and reason, or
// the start of a body of any other shape, short and on one line. Empty for an empty body.
std::string refusalReason(std::string_view body);

// Frees a scroll context at once, whether the work using it ended well or not.
void clearScroll(const PageRequest& send, const std::string& scrollId);

}  // namespace varnel
