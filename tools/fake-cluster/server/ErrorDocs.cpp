#include "ErrorDocs.h"

namespace fakecluster {

EsError EsError::withCause(EsError cause) && {
    causedBy.clear();
    causedBy.push_back(std::move(cause));
    return std::move(*this);
}

namespace {

Json causeObject(const EsError& error) {
    Json out = Json::object();
    out["type"] = error.type;
    out["reason"] = error.reason;
    for (const auto& [key, value] : error.extra.items()) {
        out[key] = value;
    }
    if (!error.causedBy.empty()) {
        out["caused_by"] = causeObject(error.causedBy.front());
    }
    return out;
}

Json rootCauseObject(const EsError& error) {
    Json out = Json::object();
    out["type"] = error.type;
    out["reason"] = error.reason;
    for (const auto& [key, value] : error.extra.items()) {
        out[key] = value;
    }
    return out;
}

}  // namespace

Json errorObject(const EsError& error) {
    Json roots = Json::array();
    if (error.rootCause.empty()) {
        roots.push_back(rootCauseObject(error));
    } else {
        for (const auto& cause : error.rootCause) {
            roots.push_back(rootCauseObject(cause));
        }
    }
    Json out = Json::object();
    out["root_cause"] = std::move(roots);
    const Json cause = causeObject(error);
    for (const auto& [key, value] : cause.items()) {
        out[key] = value;
    }
    return out;
}

Reply errorReply(int status, const EsError& error) {
    Json doc = Json::object();
    doc["error"] = errorObject(error);
    doc["status"] = status;
    return jsonReply(status, doc);
}

Reply plainErrorReply(int status, const std::string& text) {
    Json doc = Json::object();
    doc["error"] = text;
    doc["status"] = status;
    return jsonReply(status, doc);
}

Reply failureReply(const Failure& failure) {
    return errorReply(failure.status, failure.error);
}

EsError indexNotFound(const std::string& index) {
    EsError error{"index_not_found_exception", "no such index [" + index + "]"};
    error.extra["resource.type"] = "index_or_alias";
    error.extra["resource.id"] = index;
    error.extra["index_uuid"] = "_na_";
    error.extra["index"] = index;
    return error;
}

EsError indexClosed(const std::string& index, const std::string& uuid) {
    EsError error{"index_closed_exception", "closed"};
    error.extra["index_uuid"] = uuid;
    error.extra["index"] = index;
    return error;
}

EsError illegalArgument(std::string reason) {
    return EsError{"illegal_argument_exception", std::move(reason)};
}

EsError parseException(std::string reason) {
    return EsError{"parse_exception", std::move(reason)};
}

EsError jsonParseException(std::string reason) {
    return EsError{"json_parse_exception", std::move(reason)};
}

EsError validationFailed(const std::vector<std::string>& problems) {
    std::string reason = "Validation Failed: ";
    int n = 0;
    for (const auto& problem : problems) {
        reason += std::to_string(++n) + ": " + problem + ";";
    }
    return EsError{"action_request_validation_exception", reason};
}

}  // namespace fakecluster
