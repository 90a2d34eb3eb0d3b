#include "Routes.h"

namespace fakecluster {

Outcome<std::vector<std::string>> resolveIndexes(const ClusterState& state, const Call& call,
                                                 const ResolveOptions& defaults) {
    return state.indexes.resolve(call.paramOr("index", ""), defaults);
}

Outcome<Json> bodyObject(const Call& call, bool required) {
    if (!call.hasBody()) {
        if (required) {
            return Failure{400, parseException("request body is required")};
        }
        return Json::object();
    }
    JsonParseFailure failure;
    auto parsed = parseJson(call.body, &failure);
    if (!parsed) {
        return Failure{400, jsonParseException(failure.reason)};
    }
    if (!parsed->is_object()) {
        return Failure{400, parseException("request body must be a JSON object, not " +
                                           std::string(parsed->type_name()))};
    }
    return std::move(*parsed);
}

}  // namespace fakecluster
