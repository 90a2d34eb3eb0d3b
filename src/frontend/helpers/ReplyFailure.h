#pragma once

#include <QString>

namespace varnel::bridge {
struct Reply;
}

namespace varnel::frontend {

// Why a call of a cluster operation failed: the bridge's own error, or the err text of the
// ResultResp / ResultsResp record, as it came. Empty on success. A result that is no such
// record at all fails with a text of its own rather than passing as success.
QString replyFailure(const bridge::Reply& reply);

}  // namespace varnel::frontend
