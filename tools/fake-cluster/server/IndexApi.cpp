/*
 * Answers the REST calls that create, inspect, change and delete indexes, working on a
 * ClusterState shared by the handlers. addIndexRoutes binds path patterns to handlers; a handler
 * typically resolves the index expression to names or summaries, returns at the first Failure,
 * then reads or changes the index store and builds a JSON reply. Validation comes before the store
 * is changed, so a refused request leaves it as it was. Small helpers at the top supply the pieces
 * that handlers share: wildcard options, shard totals and settings output.
 */
#include <algorithm>
#include <set>

#include "Routes.h"

namespace fakecluster {

namespace {

// Adds up what indexHealth reports for the listed indexes. Copies that are not active show up as a
// gap between total and successful, since failed is fixed at 0. An empty list gives zeros
// throughout.
Json shardsHeader(const std::vector<IndexSummary>& indexes, int dataNodes) {
    int total = 0;
    int successful = 0;
    for (const auto& index : indexes) {
        const auto health = indexHealth(index, dataNodes);
        total += health.totalShards;
        successful += health.activeShards;
    }
    return {{"total", total}, {"successful", successful}, {"failed", 0}};
}

// Builds the settings a client sees by taking a copy of the stored ones and laying the values held
// in other IndexSummary fields over them. The copies of shard and replica counts kept in the
// stored settings are overwritten, so the fields win if the two differ. Numbers are written as
// strings.
std::map<std::string, Json> fullSettings(const IndexSummary& index) {
    auto flat = index.settings;
    flat["index.creation_date"] = std::to_string(index.creationDate);
    flat["index.number_of_replicas"] = std::to_string(index.replicas);
    flat["index.number_of_shards"] = std::to_string(index.shards);
    flat["index.provided_name"] = index.name;
    // Unlike the assignments around it, try_emplace keeps a value that the index already has and
    // fills in the default just when the key is absent.
    flat.try_emplace("index.routing.allocation.include._tier_preference", "data_content");
    flat["index.uuid"] = index.uuid;
    flat["index.version.created"] = "8070199";
    if (!index.open) {
        flat["index.verified_before_close"] = "true";
    }
    return flat;
}

// The flat form keeps a dotted name such as "index.uuid" as a single key, while the other form
// goes through unflatten. Starting from Json::object() makes an empty map come out as {} and not
// as null.
Json settingsJson(const std::map<std::string, Json>& flat, bool flatSettings) {
    if (!flatSettings) {
        return unflatten(flat);
    }
    Json out = Json::object();
    for (const auto& [key, value] : flat) {
        out[key] = value;
    }
    return out;
}

// Combines name resolution with the summary lookup for handlers that report on indexes. A Failure
// from resolution is copied into the result, so callers have one error check to make. Handlers
// that change indexes by name call resolveIndexes directly instead.
Outcome<std::vector<IndexSummary>> resolved(ClusterState& state, const Call& call, ResolveOptions options) {
    auto names = resolveIndexes(state, call, options);
    if (auto* failure = std::get_if<Failure>(&names)) {
        return *failure;
    }
    return state.indexes.summaries(std::get<std::vector<std::string>>(names));
}

std::vector<std::string> namesOf(const std::vector<IndexSummary>& indexes) {
    std::vector<std::string> names;
    for (const auto& index : indexes) {
        names.push_back(index.name);
    }
    return names;
}

// Gives a handler its defaults. Passed through fromCall, the expand value may still be replaced by
// the request, but forbidClosed stays as the handler set it.
ResolveOptions expandingTo(Expand expand, bool forbidClosed = false) {
    ResolveOptions options;
    options.expand = expand;
    options.forbidClosed = forbidClosed;
    return options;
}

// Lays the query parameters over the handler's defaults. Expansion and allowNoIndices keep their
// default when the parameter is absent, whereas ignoreUnavailable is overwritten on each call.
ResolveOptions fromCall(const Call& call, ResolveOptions options) {
    if (auto expand = call.param("expand_wildcards")) {
        // The whole text is compared, not its comma-separated parts: "open,closed" gives All,
        // "closed" gives Closed, "none" gives None, and "open" reaches the final fallback, as does
        // any text not listed here.
        options.expand =
            *expand == "all" || *expand == "open,closed" || *expand == "closed,open"
                ? Expand::All
                : (*expand == "closed" ? Expand::Closed : (*expand == "none" ? Expand::None : Expand::Open));
    }
    options.ignoreUnavailable = call.flag("ignore_unavailable");
    // Any value other than the exact text "false" counts as true.
    if (auto allow = call.param("allow_no_indices")) {
        options.allowNoIndices = *allow != "false";
    }
    return options;
}

// Collects the body into a CreateSpec first and calls the store last, so an unknown key or a bad
// section is refused before anything is created.
Reply createIndex(ClusterState& state, const Call& call) {
    const std::string name = call.paramOr("index", "");
    auto body = bodyObject(call, false);
    if (auto* failure = std::get_if<Failure>(&body)) {
        return failureReply(*failure);
    }
    CreateSpec spec;
    for (const auto& [key, value] : std::get<Json>(body).items()) {
        if (key == "settings") {
            auto flat = IndexStore::flattenSettings(value);
            if (auto* failure = std::get_if<Failure>(&flat)) {
                return failureReply(*failure);
            }
            spec.settings = std::move(std::get<std::map<std::string, Json>>(flat));
        } else if (key == "mappings") {
            // An explicit null is taken as an empty mapping; aliases below are stricter and refuse
            // null along with other non-objects.
            spec.mappings = value.is_null() ? Json::object() : value;
        } else if (key == "aliases") {
            if (!value.is_object()) {
                return failureReply(Failure{400, parseException("Failed to parse aliases of create index")});
            }
            spec.aliases = value;
        } else {
            return failureReply(Failure{400, parseException("unknown key [" + key + "] for create index")});
        }
    }
    // The lookup uses the full dotted key, so it depends on flattenSettings having run. A missing
    // or null value leaves the CreateSpec default in place. The entry also remains in
    // spec.settings, and fullSettings later replaces it with the count from the summary.
    if (auto it = spec.settings.find("index.number_of_shards");
        it != spec.settings.end() && !it->second.is_null()) {
        spec.shards = std::stoi(scalarText(it->second));
    }
    if (auto it = spec.settings.find("index.number_of_replicas");
        it != spec.settings.end() && !it->second.is_null()) {
        spec.replicas = std::stoi(scalarText(it->second));
    }
    // The spec is moved into the store here and must not be read afterwards; the reply needs just
    // the name.
    if (auto failure = state.indexes.create(name, std::move(spec))) {
        return failureReply(*failure);
    }
    Json reply = Json::object();
    reply["acknowledged"] = true;
    reply["shards_acknowledged"] = true;
    reply["index"] = name;
    return jsonReply(200, reply);
}

Reply getIndex(ClusterState& state, const Call& call) {
    auto indexes = resolved(state, call, fromCall(call, expandingTo(Expand::Open)));
    if (auto* failure = std::get_if<Failure>(&indexes)) {
        return failureReply(*failure);
    }
    const bool flat = call.flag("flat_settings");
    Json doc = Json::object();
    for (const auto& index : std::get<std::vector<IndexSummary>>(indexes)) {
        doc[index.name] = {{"aliases", index.aliases},
                           {"mappings", index.mappings},
                           {"settings", settingsJson(fullSettings(index), flat)}};
    }
    return jsonReply(200, doc);
}

// Applies its refusals to the raw expression before resolving it, because resolveIndexes returns
// plain names that no longer tell whether a part was a wildcard or an alias.
Reply deleteIndex(ClusterState& state, const Call& call) {
    const std::string expression = call.paramOr("index", "");
    const bool wildcard = expression.find('*') != std::string::npos || expression == "_all";
    // A cluster without this setting behaves as if it were "true", so wildcard deletes have to be
    // enabled explicitly with another value.
    if (wildcard && state.settings.value("action.destructive_requires_name", "true") == "true") {
        return failureReply(
            Failure{400, illegalArgument("Wildcard expressions or all indices are not allowed")});
    }
    std::size_t start = 0;
    while (start <= expression.size()) {
        // find returns npos, the largest size_t, when no comma is left, and min turns that into
        // the end of the text. For "a,b" the first pass takes "a" and moves start to 2, the second
        // takes "b" with end 3, and start 4 then ends the loop. The <= lets an empty expression
        // make one pass, where its empty part is skipped.
        const auto end = std::min(expression.find(',', start), expression.size());
        const std::string part = expression.substr(start, end - start);
        // A concrete index of that name takes precedence; a part is refused when it is known
        // solely as an alias.
        if (!part.empty() && !state.indexes.summary(part) && state.indexes.isAlias(part)) {
            return failureReply(
                Failure{400, illegalArgument("The provided expression [" + part +
                                             "] matches an alias, specify the corresponding concrete "
                                             "indices instead.")});
        }
        start = end + 1;
    }
    // Expand::All makes closed indexes eligible for wildcards too, once such expressions are
    // permitted.
    auto names = resolveIndexes(state, call, fromCall(call, expandingTo(Expand::All)));
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    if (auto failure = state.indexes.remove(std::get<std::vector<std::string>>(names))) {
        return failureReply(*failure);
    }
    return jsonReply(200, Json{{"acknowledged", true}});
}

// Wildcards default to closed indexes here, the ones an open request can change; closeIndex
// mirrors this with Expand::Open.
Reply openIndex(ClusterState& state, const Call& call) {
    auto names = resolveIndexes(state, call, fromCall(call, expandingTo(Expand::Closed)));
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    if (auto failure = state.indexes.setOpen(std::get<std::vector<std::string>>(names), true)) {
        return failureReply(*failure);
    }
    return jsonReply(200, Json{{"acknowledged", true}, {"shards_acknowledged", true}});
}

Reply closeIndex(ClusterState& state, const Call& call) {
    auto names = resolveIndexes(state, call, fromCall(call, expandingTo(Expand::Open)));
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    // This reference points into names, which therefore has to stay alive and unmoved until the
    // reply is built.
    const auto& list = std::get<std::vector<std::string>>(names);
    if (auto failure = state.indexes.setOpen(list, false)) {
        return failureReply(*failure);
    }
    // Reached after setOpen has succeeded for the whole list, so each resolved name can be
    // reported as closed.
    Json indices = Json::object();
    for (const auto& name : list) {
        indices[name] = {{"closed", true}};
    }
    return jsonReply(200, Json{{"acknowledged", true}, {"shards_acknowledged", true}, {"indices", indices}});
}

// Refresh, flush and cache clearing only report the shards they reached.
Reply broadcast(ClusterState& state, const Call& call) {
    // The true argument sets forbidClosed, which this handler shares with force merge, stats and
    // segments.
    auto indexes = resolved(state, call, fromCall(call, expandingTo(Expand::Open, true)));
    if (auto* failure = std::get_if<Failure>(&indexes)) {
        return failureReply(*failure);
    }
    return jsonReply(200, Json{{"_shards", shardsHeader(std::get<std::vector<IndexSummary>>(indexes),
                                                        state.nodes.dataNodeCount())}});
}

// Drops deleted documents from the resolved indexes, then answers with either shard totals or a
// task id. The totals come from summaries fetched before the expunge.
Reply forceMerge(ClusterState& state, const Call& call) {
    auto indexes = resolved(state, call, fromCall(call, expandingTo(Expand::Open, true)));
    if (auto* failure = std::get_if<Failure>(&indexes)) {
        return failureReply(*failure);
    }
    const auto& list = std::get<std::vector<IndexSummary>>(indexes);
    state.indexes.expungeDeletes(namesOf(list));
    // The expunge has already run by this point, so the parameter changes the form of the reply
    // and not when the work is done.
    if (call.paramOr("wait_for_completion", "true") == "false") {
        const auto nodes = state.nodes.list();
        // The remainder lies between 0 and 899999 for a non-negative random number, so the task
        // number has six digits: 900005 leaves 5 and gives 100005. The id is not stored here.
        // front() requires the cluster to have at least one node.
        return jsonReply(
            200, Json{{"task", nodes.front().id + ":" + std::to_string(100000 + randomNumber() % 900000)}});
    }
    return jsonReply(200, Json{{"_shards", shardsHeader(list, state.nodes.dataNodeCount())}});
}

Reply getSettings(ClusterState& state, const Call& call) {
    auto indexes = resolved(state, call, fromCall(call, expandingTo(Expand::Open)));
    if (auto* failure = std::get_if<Failure>(&indexes)) {
        return failureReply(*failure);
    }
    const bool flat = call.flag("flat_settings");
    const auto filter = call.param("name");
    Json doc = Json::object();
    for (const auto& index : std::get<std::vector<IndexSummary>>(indexes)) {
        auto settings = fullSettings(index);
        if (filter) {
            // Filtering must happen while the map is still flat, since the pattern is matched
            // against whole dotted keys, for example "index.number_of_*". An index whose settings
            // are all erased still gets its entry in the reply.
            std::erase_if(settings, [&](const auto& entry) { return !globMatch(*filter, entry.first); });
        }
        doc[index.name] = {{"settings", settingsJson(settings, flat)}};
        // These defaults are fixed values that bypass the name filter, but they follow the same
        // flat or nested form as the settings.
        if (call.flag("include_defaults")) {
            doc[index.name]["defaults"] = settingsJson({{"index.max_result_window", "10000"},
                                                        {"index.refresh_interval", "1s"},
                                                        {"index.max_inner_result_window", "100"}},
                                                       flat);
        }
    }
    return jsonReply(200, doc);
}

// Checks the body before resolving the indexes, so when both are bad the client hears about the
// body.
Reply putSettings(ClusterState& state, const Call& call) {
    auto body = bodyObject(call, true);
    if (auto* failure = std::get_if<Failure>(&body)) {
        return failureReply(*failure);
    }
    Json settings = std::get<Json>(body);
    // Accepts the settings either bare or wrapped as {"settings": {...}}. The wrapper is removed
    // when it is the sole key; with other keys beside it, the object is flattened as it stands.
    if (settings.contains("settings") && settings.size() == 1) {
        settings = settings["settings"];
    }
    auto flat = IndexStore::flattenSettings(settings);
    if (auto* failure = std::get_if<Failure>(&flat)) {
        return failureReply(*failure);
    }
    auto names = resolveIndexes(state, call, fromCall(call, expandingTo(Expand::Open)));
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    const auto& list = std::get<std::vector<std::string>>(names);
    // Resolution can succeed with no names, and this turns that case into a 404 instead of
    // acknowledging an update that touched nothing. The message falls back to "_all" for the route
    // without an index.
    if (list.empty()) {
        return failureReply(Failure{404, indexNotFound(call.paramOr("index", "_all"))});
    }
    if (auto failure = state.indexes.updateSettings(list, std::get<std::map<std::string, Json>>(flat))) {
        return failureReply(*failure);
    }
    return jsonReply(200, Json{{"acknowledged", true}});
}

Reply getMapping(ClusterState& state, const Call& call) {
    auto indexes = resolved(state, call, fromCall(call, expandingTo(Expand::Open)));
    if (auto* failure = std::get_if<Failure>(&indexes)) {
        return failureReply(*failure);
    }
    Json doc = Json::object();
    for (const auto& index : std::get<std::vector<IndexSummary>>(indexes)) {
        doc[index.name] = {{"mappings", index.mappings}};
    }
    return jsonReply(200, doc);
}

// Passes the parsed body on unchanged and leaves it to the store to accept or refuse the mapping;
// a refusal becomes the reply.
Reply putMapping(ClusterState& state, const Call& call) {
    auto body = bodyObject(call, true);
    if (auto* failure = std::get_if<Failure>(&body)) {
        return failureReply(*failure);
    }
    auto names = resolveIndexes(state, call, fromCall(call, expandingTo(Expand::Open)));
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    if (auto failure =
            state.indexes.putMapping(std::get<std::vector<std::string>>(names), std::get<Json>(body))) {
        return failureReply(*failure);
    }
    return jsonReply(200, Json{{"acknowledged", true}});
}

// Scales one index's primary figures by the number of copies: 1 gives the primaries block,
// copiesPerShard the total block. With 100 docs, 3 shards and 2 copies it reports 200 docs, 10 ms
// of indexing (200 / 20) and 6 segments; an index without docs has 0 segments. Counts are widened
// to 64 bits before multiplying.
Json statsBlock(const IndexSummary& index, std::int64_t copies) {
    const std::int64_t store = primaryStoreBytes(index) * copies;
    const auto docs = static_cast<std::int64_t>(index.docs) * copies;
    return {{"docs", {{"count", docs}, {"deleted", static_cast<std::int64_t>(index.deleted) * copies}}},
            {"store",
             {{"size_in_bytes", store}, {"total_data_set_size_in_bytes", store}, {"reserved_in_bytes", 0}}},
            {"indexing",
             {{"index_total", docs},
              {"index_time_in_millis", docs / 20},
              {"index_current", 0},
              {"index_failed", 0},
              {"delete_total", 0},
              {"delete_time_in_millis", 0},
              {"delete_current", 0}}},
            {"search",
             {{"open_contexts", 0}, {"query_total", 0}, {"query_time_in_millis", 0}, {"scroll_total", 0}}},
            {"segments", {{"count", index.docs > 0 ? copies * index.shards : 0}, {"memory_in_bytes", 0}}}};
}

// Merges two stats blocks recursively: numbers are added, objects are walked key by key, and a key
// found just in b is copied. {"docs": {"count": 5}} and {"docs": {"count": 7}} give a count of 12.
// Leaves have to be integers, as statsBlock produces; a new text field there would need its own
// case here.
Json addBlocks(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        return a.get<std::int64_t>() + b.get<std::int64_t>();
    }
    Json out = a;
    for (const auto& [key, value] : b.items()) {
        out[key] = out.contains(key) ? addBlocks(out[key], value) : value;
    }
    return out;
}

// Computes a primaries and a total block per index and folds both into the "_all" sums during the
// same loop, so the sums match the listed entries.
Reply indexStats(ClusterState& state, const Call& call) {
    auto indexes = resolved(state, call, fromCall(call, expandingTo(Expand::Open, true)));
    if (auto* failure = std::get_if<Failure>(&indexes)) {
        return failureReply(*failure);
    }
    const auto& list = std::get<std::vector<IndexSummary>>(indexes);
    const int dataNodes = state.nodes.dataNodeCount();
    Json primaries = Json::object();
    Json total = Json::object();
    Json perIndex = Json::object();
    for (const auto& index : list) {
        const auto health = indexHealth(index, dataNodes);
        const Json p = statsBlock(index, 1);
        const Json t = statsBlock(index, health.copiesPerShard);
        // The first index supplies the starting block and later ones are added to it. With no
        // indexes the sums stay empty objects, without zero counters.
        primaries = primaries.empty() ? p : addBlocks(primaries, p);
        total = total.empty() ? t : addBlocks(total, t);
        perIndex[index.name] = {{"uuid", index.uuid},
                                {"health", health.status},
                                {"status", index.open ? "open" : "close"},
                                {"primaries", p},
                                {"total", t}};
    }
    Json doc = Json::object();
    doc["_shards"] = shardsHeader(list, dataNodes);
    doc["_all"] = {{"primaries", primaries}, {"total", total}};
    doc["indices"] = std::move(perIndex);
    return jsonReply(200, doc);
}

// Derives a segment listing from the summaries: a shard shows one started primary copy, placed on
// the first node, and replicas are not listed.
Reply segments(ClusterState& state, const Call& call) {
    auto indexes = resolved(state, call, fromCall(call, expandingTo(Expand::Open, true)));
    if (auto* failure = std::get_if<Failure>(&indexes)) {
        return failureReply(*failure);
    }
    const auto& list = std::get<std::vector<IndexSummary>>(indexes);
    const auto nodes = state.nodes.list();
    Json perIndex = Json::object();
    for (const auto& index : list) {
        Json shards = Json::object();
        for (int shard = 0; shard < index.shards; ++shard) {
            // Integer division spreads the docs evenly and drops the remainder: 10 docs over 3
            // shards show 3 in each, and 2 docs over 3 shards show 0 and thus no segment. The loop
            // body does not run for a shard count of 0, so the divisor is positive.
            const auto docs = static_cast<std::int64_t>(index.docs) / index.shards;
            Json copy = {{"routing", {{"state", "STARTED"}, {"primary", true}, {"node", nodes.front().id}}},
                         {"num_committed_segments", docs > 0 ? 1 : 0},
                         {"num_search_segments", docs > 0 ? 1 : 0},
                         {"segments", Json::object()}};
            if (docs > 0) {
                copy["segments"]["_0"] = {
                    {"generation", 0},
                    {"num_docs", docs},
                    {"deleted_docs", static_cast<std::int64_t>(index.deleted) / index.shards},
                    {"size_in_bytes", primaryStoreBytes(index) / index.shards},
                    {"committed", true},
                    {"search", true},
                    {"version", "9.5.0"},
                    {"compound", true},
                    {"attributes", {{"Lucene90StoredFieldsFormat.mode", "BEST_SPEED"}}}};
            }
            // A shard number maps to an array of copies, so the single copy is still wrapped in
            // one.
            shards[std::to_string(shard)] = Json::array({copy});
        }
        perIndex[index.name] = {{"shards", shards}};
    }
    Json doc = Json::object();
    doc["_shards"] = shardsHeader(list, state.nodes.dataNodeCount());
    doc["indices"] = std::move(perIndex);
    return jsonReply(200, doc);
}

}  // namespace

// Registers the handlers under their methods and path patterns. Placeholders such as {index} and
// {name} are what the handlers read back through call.param; on routes without {index} the
// expression is left to resolveIndexes.
void addIndexRoutes(Router& router, ClusterState& state) {
    // Adapts a plain function to the router's one-argument callback. The callback holds state by
    // reference, so the ClusterState must live as long as the router can still call it. The
    // handler pointer is captured by value because it is a parameter that ends with this call.
    auto handle = [&state](Reply (*handler)(ClusterState&, const Call&)) {
        return [&state, handler](const Call& call) { return handler(state, call); };
    };
    router.add("PUT", "{index}", handle(createIndex));
    router.add("GET", "{index}", handle(getIndex));
    router.add("DELETE", "{index}", handle(deleteIndex));
    router.add("POST", "{index}/_open", handle(openIndex));
    router.add("POST", "{index}/_close", handle(closeIndex));
    // Each action is registered twice, for the whole cluster and for an index expression, with the
    // same handler.
    for (const char* action : {"_refresh", "_flush", "_cache/clear"}) {
        router.add("GET,POST", action, handle(broadcast));
        router.add("GET,POST", std::string("{index}/") + action, handle(broadcast));
    }
    router.add("POST", "_forcemerge", handle(forceMerge));
    router.add("POST", "{index}/_forcemerge", handle(forceMerge));
    router.add("GET", "_settings", handle(getSettings));
    router.add("GET", "{index}/_settings", handle(getSettings));
    // The last path part becomes the key pattern that getSettings matches against the dotted
    // setting names.
    router.add("GET", "{index}/_settings/{name}", handle(getSettings));
    router.add("PUT", "_settings", handle(putSettings));
    router.add("PUT", "{index}/_settings", handle(putSettings));
    router.add("GET", "_mapping", handle(getMapping));
    router.add("GET", "{index}/_mapping", handle(getMapping));
    router.add("PUT,POST", "{index}/_mapping", handle(putMapping));
    router.add("GET", "_stats", handle(indexStats));
    router.add("GET", "{index}/_stats", handle(indexStats));
    router.add("GET", "_segments", handle(segments));
    router.add("GET", "{index}/_segments", handle(segments));
}

}  // namespace fakecluster
