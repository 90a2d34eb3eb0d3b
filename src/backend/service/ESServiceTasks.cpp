// Task queries.
#include "backend/service/ESService.h"
#include "backend/service/ReplyShaping.h"
#include "backend/service/RequestShaping.h"

namespace varnel {

ResultsResp ESService::GetTasks() {
    Outcome o = send({"GET", "/_tasks?format=json&pretty"});
    if (!o.err.empty()) {
        return {nullptr, std::move(o.err)};
    }
    if (o.result.is_null()) {
        return {nlohmann::json::array(), {}};  // a 200 reply that was not JSON lists no task
    }
    service::Shaped rows = service::taskRows(o.result);
    return {std::move(rows.value), std::move(rows.err)};
}

ResultResp ESService::CancelTasks(std::string taskId) {
    Outcome o = send(changing({"POST", "/_tasks/" + service::escapePathSegment(taskId) + "/_cancel"}));
    return {std::move(o.result), std::move(o.err)};
}

}  // namespace varnel
