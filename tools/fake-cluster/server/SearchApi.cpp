#include <chrono>

#include "Routes.h"
#include "Search.h"

namespace fakecluster {

namespace {

using Clock = std::chrono::steady_clock;

long long millisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Failure contextMissing(std::uint64_t number) {
    EsError cause{"search_context_missing_exception",
                  "No search context found for id [" + std::to_string(number) + "]"};
    EsError error{"search_phase_execution_exception", "all shards failed"};
    error.extra["phase"] = "query";
    error.extra["grouped"] = true;
    Json failed = Json::object();
    failed["shard"] = -1;
    failed["index"] = nullptr;
    failed["reason"] = Json::object({{"type", cause.type}, {"reason", cause.reason}});
    error.extra["failed_shards"] = Json::array({failed});
    error.rootCause.push_back(cause);
    return Failure{404, std::move(error).withCause(std::move(cause))};
}

Reply search(ClusterState& state, const Call& call) {
    const auto start = Clock::now();
    auto parsed = parseSearchRequest(call);
    if (auto* failure = std::get_if<Failure>(&parsed)) {
        return failureReply(*failure);
    }
    auto& request = std::get<SearchRequest>(parsed);
    auto indexes = resolveIndexes(state, call, searchResolveOptions(call));
    if (auto* failure = std::get_if<Failure>(&indexes)) {
        return failureReply(*failure);
    }
    auto ran = runSearch(state, std::get<std::vector<std::string>>(indexes), request);
    if (auto* failure = std::get_if<Failure>(&ran)) {
        return failureReply(*failure);
    }
    auto& result = std::get<SearchResult>(ran);
    PageSpec page;
    page.indexNames = &result.indexNames;
    page.filter = &request.filter;
    page.total = result.hits.size();
    page.trackTotalUpTo = request.trackTotalUpTo;
    page.totalAsInt = request.totalAsInt;
    page.shards = result.shards;
    page.version = request.version;
    page.seqNoPrimaryTerm = request.seqNoPrimaryTerm;
    if (!request.scroll) {
        const std::size_t begin = std::min(request.from, result.hits.size());
        page.hits = result.hits.data() + begin;
        page.count = std::min(request.size, result.hits.size() - begin);
        page.sortValues = result.sortValues.empty() ? nullptr : result.sortValues.data() + begin;
        page.aggregations = &result.aggregations;
        page.tookMillis = millisSince(start);
        return rawJsonReply(200, renderSearchPage(page));
    }
    auto context = std::make_shared<ScrollContext>();
    context->indexNames = std::move(result.indexNames);
    context->hits = std::move(result.hits);
    context->sortValues = std::move(result.sortValues);
    context->filter = request.filter;
    context->pageSize = request.size;
    context->shards = result.shards;
    context->totalAsInt = request.totalAsInt;
    context->keepAlive = *request.scroll;
    const auto scrollId = state.scrolls.open(context);
    if (!scrollId) {
        return failureReply(shardFailure(
            500,
            EsError{"exception",
                    "Trying to create too many scroll contexts. Must be less than or equal to: [" +
                        std::to_string(ScrollRegistry::kMaxOpen) +
                        "]. This limit can be set by changing the [search.max_open_scroll_context] "
                        "setting."},
            context->indexNames.empty() ? std::string() : context->indexNames.front()));
    }
    std::lock_guard lock(context->mutex);
    context->next = std::min(context->pageSize, context->hits.size());
    page.indexNames = &context->indexNames;
    page.filter = &context->filter;
    page.hits = context->hits.data();
    page.count = context->next;
    page.sortValues = context->sortValues.empty() ? nullptr : context->sortValues.data();
    page.scrollId = *scrollId;
    page.aggregations = &result.aggregations;
    page.tookMillis = millisSince(start);
    return rawJsonReply(200, renderSearchPage(page));
}

Reply scrollPage(ClusterState& state, const Call& call) {
    const auto start = Clock::now();
    auto body = bodyObject(call, false);
    if (auto* failure = std::get_if<Failure>(&body)) {
        return failureReply(*failure);
    }
    std::optional<std::string> scrollId = call.param("scroll_id");
    std::optional<std::string> keepAlive = call.param("scroll");
    for (const auto& [key, value] : std::get<Json>(body).items()) {
        if (key == "scroll_id" && value.is_string()) {
            scrollId = value.get<std::string>();
        } else if (key == "scroll" && value.is_string()) {
            keepAlive = value.get<std::string>();
        } else if (key != "rest_total_hits_as_int") {
            return failureReply(
                Failure{400, illegalArgument("Unknown parameter [" + key +
                                             "] in request body or parameter is of the wrong type[" +
                                             std::string(value.type_name()) + "] ")});
        }
    }
    if (!scrollId || scrollId->empty()) {
        return failureReply(Failure{400, validationFailed({"scrollId is missing"})});
    }
    std::optional<std::chrono::milliseconds> extension;
    if (keepAlive) {
        extension = parseTimeValue(*keepAlive);
        if (!extension) {
            return failureReply(
                Failure{400, parseException("failed to parse setting [scroll] with value [" + *keepAlive +
                                            "] as a time value: unit is missing or unrecognized")});
        }
    }
    ScrollRegistry::Lookup lookup = ScrollRegistry::Lookup::Missing;
    std::uint64_t number = 0;
    auto context = state.scrolls.find(*scrollId, lookup, number);
    if (lookup == ScrollRegistry::Lookup::Malformed) {
        return failureReply(Failure{400, illegalArgument("Cannot parse scroll id")});
    }
    if (!context) {
        return failureReply(contextMissing(number));
    }
    std::lock_guard lock(context->mutex);
    if (extension) {
        context->keepAlive = *extension;
    }
    context->expiry = Clock::now() + context->keepAlive;
    const std::size_t begin = context->next;
    const std::size_t count = std::min(context->pageSize, context->hits.size() - begin);
    context->next = begin + count;
    PageSpec page;
    page.indexNames = &context->indexNames;
    page.filter = &context->filter;
    page.hits = context->hits.data() + begin;
    page.count = count;
    page.sortValues = context->sortValues.empty() ? nullptr : context->sortValues.data() + begin;
    page.total = context->hits.size();
    page.trackTotalUpTo = -1;
    page.totalAsInt = context->totalAsInt || call.flag("rest_total_hits_as_int");
    page.shards = context->shards;
    page.scrollId = *scrollId;
    page.tookMillis = millisSince(start);
    return rawJsonReply(200, renderSearchPage(page));
}

Reply clearScroll(ClusterState& state, const Call& call) {
    std::vector<std::string> ids;
    auto addIds = [&](const std::string& text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            const auto end = std::min(text.find(',', start), text.size());
            if (end > start) {
                ids.push_back(text.substr(start, end - start));
            }
            start = end + 1;
        }
    };
    if (auto fromPath = call.param("scroll_id")) {
        addIds(*fromPath);
    }
    auto body = bodyObject(call, false);
    if (auto* failure = std::get_if<Failure>(&body)) {
        return failureReply(*failure);
    }
    for (const auto& [key, value] : std::get<Json>(body).items()) {
        if (key != "scroll_id") {
            return failureReply(
                Failure{400, illegalArgument("Unknown parameter [" + key +
                                             "] in request body or parameter is of the wrong type[" +
                                             std::string(value.type_name()) + "] ")});
        }
        if (value.is_string()) {
            ids.push_back(value.get<std::string>());
        } else if (value.is_array()) {
            for (const auto& id : value) {
                ids.push_back(scalarText(id));
            }
        }
    }
    if (ids.empty()) {
        return failureReply(Failure{400, validationFailed({"no scroll ids specified"})});
    }
    std::size_t freed = 0;
    if (std::find(ids.begin(), ids.end(), "_all") != ids.end()) {
        freed = state.scrolls.clearAll();
    } else {
        bool malformed = false;
        freed = state.scrolls.clear(ids, malformed);
        if (malformed) {
            return failureReply(Failure{400, illegalArgument("Cannot parse scroll id")});
        }
    }
    Json reply = Json::object();
    reply["succeeded"] = true;
    reply["num_freed"] = freed;
    return jsonReply(freed > 0 ? 200 : 404, reply);
}

Reply count(ClusterState& state, const Call& call) {
    auto body = bodyObject(call, false);
    if (auto* failure = std::get_if<Failure>(&body)) {
        return failureReply(*failure);
    }
    CompiledQuery query;
    for (const auto& [key, value] : std::get<Json>(body).items()) {
        if (key != "query") {
            return failureReply(
                Failure{400, EsError{"parsing_exception", "request does not support [" + key + "]"}});
        }
        auto compiled = compileQuery(value, call.body);
        if (auto* failure = std::get_if<Failure>(&compiled)) {
            return failureReply(*failure);
        }
        query = std::move(std::get<CompiledQuery>(compiled));
    }
    if (auto q = call.param("q")) {
        auto compiled = compileQueryString(*q, {});
        if (auto* failure = std::get_if<Failure>(&compiled)) {
            return failureReply(*failure);
        }
        query = std::move(std::get<CompiledQuery>(compiled));
    }
    auto indexes = resolveIndexes(state, call, searchResolveOptions(call));
    if (auto* failure = std::get_if<Failure>(&indexes)) {
        return failureReply(*failure);
    }
    std::size_t matched = 0;
    int shards = 0;
    for (const auto& source : state.indexes.snapshot(std::get<std::vector<std::string>>(indexes))) {
        shards += source.shards;
        for (const auto& doc : source.docs) {
            matched += query.matches(*doc, source.mappings) ? 1 : 0;
        }
    }
    Json reply = Json::object();
    reply["count"] = matched;
    reply["_shards"] = {{"total", shards}, {"successful", shards}, {"skipped", 0}, {"failed", 0}};
    return jsonReply(200, reply);
}

}  // namespace

void addSearchRoutes(Router& router, ClusterState& state) {
    auto handle = [&state](Reply (*handler)(ClusterState&, const Call&)) {
        return [&state, handler](const Call& call) { return handler(state, call); };
    };
    router.add("GET,POST", "_search", handle(search));
    router.add("GET,POST", "{index}/_search", handle(search));
    router.add("GET,POST", "_count", handle(count));
    router.add("GET,POST", "{index}/_count", handle(count));
    router.add("GET,POST", "_search/scroll", handle(scrollPage));
    router.add("GET,POST", "_search/scroll/{scroll_id}", handle(scrollPage));
    router.add("DELETE", "_search/scroll", handle(clearScroll));
    router.add("DELETE", "_search/scroll/{scroll_id}", handle(clearScroll));
}

}  // namespace fakecluster
