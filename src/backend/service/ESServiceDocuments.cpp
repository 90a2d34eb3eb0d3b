// Documents and free-form requests.
#include "backend/service/ESService.h"
#include "backend/service/RequestShaping.h"
#include "backend/types/WriteRequests.h"

namespace varnel {

ResultResp ESService::AddDocument(std::string index, std::string doc) {
    Call call{"POST", "/" + service::escapePathSegment(index) + "/_doc", doc};
    call.successStatus = 201;
    call.changes = true;
    Outcome o = send(call);
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::GetDoc10(std::string index) {
    Outcome o =
        send({"POST", "/" + service::escapePathSegment(index) + "/_search", service::firstDocumentsQuery()});
    return {std::move(o.result), std::move(o.err)};
}

TextResultResp ESService::Search(std::string method, std::string path, nlohmann::json body) {
    Call call{method, path, service::consoleBody(body)};
    if (call.body && service::isNdjsonRequest(path, *call.body)) {
        call.body = service::ndjsonBody(std::move(*call.body));
        call.headers.emplace_back("Content-Type", "application/x-ndjson");
    }
    call.changes = changesCluster(method, path);
    call.console = true;
    Outcome o = send(call);
    return {std::move(o.resultText), std::move(o.err), o.status};
}

}  // namespace varnel
