// Shard placement: the shard listing, allocation explanations and the disk watermarks.
#include "backend/service/ESService.h"
#include "backend/service/ShardShaping.h"

namespace varnel {
namespace {

constexpr const char* kShardColumns =
    "index,shard,prirep,state,docs,store,node,unassigned.reason,unassigned.at";

}  // namespace

ShardsResp ESService::GetShards() {
    Outcome o = send({"GET", std::string("/_cat/shards?format=json&bytes=b&h=") + kShardColumns, std::nullopt,
                      http::ResultTarget::List});
    if (!o.err.empty()) {
        return {std::nullopt, std::move(o.err)};
    }
    if (o.result.is_null()) {
        return {std::nullopt, "unexpected reply: the shard listing is not JSON"};
    }
    auto shaped = service::shardCopies(o.result);
    if (!shaped.err.empty()) {
        return {std::nullopt, std::move(shaped.err)};
    }
    return {std::move(shaped.value), {}};
}

ExplanationResp ESService::ExplainAllocation(std::string index, std::int64_t shard, bool primary) {
    const nlohmann::json body{{"index", index}, {"shard", shard}, {"primary", primary}};
    Call call("POST", "/_cluster/allocation/explain", body.dump());
    Outcome o = send(call);
    if (!o.err.empty()) {
        return {std::nullopt, std::move(o.err)};
    }
    auto shaped = service::allocationExplanation(o.result);
    if (!shaped.err.empty()) {
        return {std::nullopt, std::move(shaped.err)};
    }
    return {std::move(shaped.value), {}};
}

WatermarksResp ESService::GetDiskWatermarks() {
    Outcome o = send({"GET", "/_cluster/settings?include_defaults=true&flat_settings=true"});
    if (!o.err.empty()) {
        return {std::nullopt, std::move(o.err)};
    }
    if (!o.result.is_null() && !o.result.is_object()) {
        return {std::nullopt, std::string("unexpected reply: the cluster settings are ") +
                                  o.result.type_name() + ", not an object"};
    }
    return {service::diskWatermarks(o.result), {}};
}

}  // namespace varnel
