// Index administration.
#include "backend/common/Diagnostics.h"
#include "backend/service/ESService.h"
#include "backend/service/ReplyShaping.h"
#include "backend/service/RequestShaping.h"

namespace varnel {

ResultsResp ESService::GetIndexes(std::string filter) {
    std::string path = "/_cat/indices?format=json&pretty&bytes=b";
    if (!filter.empty()) {
        path += "&index=*" + service::escapeQueryValue(filter) + "*";
    }
    Call call{"GET", path, std::nullopt, http::ResultTarget::List};
    call.logUrl = true;
    Outcome o = send(call);
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::CreateIndex(std::string name, int shards, int replicas, std::string mapping) {
    if (snapshot()->connect.host.empty()) {
        return {nullptr, kNoCluster};
    }
    service::IndexBody body = service::createIndexBody(shards, replicas, mapping);
    if (!body.err.empty()) {
        return {nullptr, std::move(body.err)};
    }
    Outcome o = send(changing(
        {"PUT", "/" + service::escapePathSegment(name), std::move(body.text), http::ResultTarget::None}));
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::GetIndexInfo(std::string index) {
    Outcome o = send({"GET", "/" + service::escapePathSegment(index)});
    return {std::move(o.result), std::move(o.err)};
}

// The three below take a path text, as earlier releases did ("idx/_settings"): the argument
// alone picks the document, so it is sent as a path, only spaces and the like encoded.
ResultResp ESService::GetIndexSettings(std::string text) {
    Outcome o = send({"GET", "/" + text});
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::GetIndexMappings(std::string text) {
    return GetIndexSettings(std::move(text));
}

ResultResp ESService::GetIndexSegments(std::string text) {
    return GetIndexSettings(std::move(text));
}

ResultResp ESService::GetIndexAliases(std::vector<std::string> names) {
    std::string joined;
    for (std::string name : names) {
        if (!joined.empty()) {
            joined += ",";
        }
        joined += service::escapePathSegment(name);
    }
    Outcome o = send({"GET", "/" + joined + "/_alias"});
    if (!o.err.empty()) {
        return {nullptr, std::move(o.err)};
    }
    if (o.result.is_null()) {
        return {nullptr, {}};  // a 200 reply that was not JSON: nothing to summarise
    }
    service::Shaped summary = service::aliasSummary(o.result);
    return {std::move(summary.value), std::move(summary.err)};
}

ResultResp ESService::DeleteIndex(std::string index) {
    Outcome o = send(changing({"DELETE", "/" + service::escapePathSegment(index)}));
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::OpenCloseIndex(std::string index, std::string status) {
    Outcome o = send(
        changing({"POST", "/" + service::escapePathSegment(index) + "/" + service::openCloseAction(status)}));
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::MergeSegments(std::string index) {
    Outcome o = send(changing(
        {"POST", "/" + service::escapePathSegment(index) + "/_forcemerge?wait_for_completion=false"}));
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::Refresh(std::string index) {
    Outcome o = send(changing({"POST", "/" + service::escapePathSegment(index) + "/_refresh"}));
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::Flush(std::string index) {
    Outcome o = send(changing({"POST", "/" + service::escapePathSegment(index) + "/_flush"}));
    return {std::move(o.result), std::move(o.err)};
}

ResultResp ESService::CacheClear(std::string index) {
    Outcome o = send(changing({"POST", "/" + service::escapePathSegment(index) + "/_cache/clear"}));
    return {std::move(o.result), std::move(o.err)};
}

}  // namespace varnel
