#pragma once

#include <string>
#include <vector>

#include "Json.h"
#include "Reply.h"

namespace fakecluster {

// One Elasticsearch exception: type, reason, the metadata members that follow them, and its cause.
struct EsError {
    EsError() = default;
    EsError(std::string errorType, std::string errorReason)
        : type(std::move(errorType)), reason(std::move(errorReason)) {}

    std::string type;
    std::string reason;
    Json extra = Json::object();
    std::vector<EsError> causedBy;   // at most one
    std::vector<EsError> rootCause;  // empty: the error itself

    EsError withCause(EsError cause) &&;
};

Json errorObject(const EsError& error);
Reply errorReply(int status, const EsError& error);
// The older, flat form the cluster still uses for routing errors: {"error":"text","status":N}.
Reply plainErrorReply(int status, const std::string& text);

// A failure of an operation, carried back to the handler that turns it into a reply.
struct Failure {
    int status = 400;
    EsError error;
};

Reply failureReply(const Failure& failure);

EsError indexNotFound(const std::string& index);
EsError indexClosed(const std::string& index, const std::string& uuid);
EsError illegalArgument(std::string reason);
EsError parseException(std::string reason);
EsError jsonParseException(std::string reason);
EsError validationFailed(const std::vector<std::string>& problems);

}  // namespace fakecluster
