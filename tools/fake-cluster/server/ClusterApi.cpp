/*
 * Answers the cluster-level requests: the root banner, health, statistics, settings and node
 * details. addClusterRoutes binds the handlers to one shared ClusterState, and they build JSON
 * replies from the node table, index summaries or settings held there. Health and stats take their
 * shard totals from the same summing helper, so they agree for the same indexes. Settings are
 * handled in flat dotted form and nested again on the way out unless flat output is asked for. The
 * settings PUT checks its whole body before it updates the shared state.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <set>

#include "Routes.h"

namespace fakecluster {

namespace {

// Used for the root banner and for the index versions in stats. Node versions come from the node
// table instead, so changing this constant does not change what the nodes report.
constexpr const char* kVersion = "8.7.1";

// Shard totals over a set of indexes. The defaults are also the answer for an empty set: green,
// with zero shards.
struct ClusterFigures {
    std::string status = "green";
    int activePrimaries = 0;
    int activeShards = 0;
    int unassigned = 0;
    // Serves as the denominator of the active percentage; the shard total shown in stats is
    // activeShards instead.
    int totalShards = 0;
};

// Adds up per-index health for the given number of data nodes. Callers must pass the same
// dataNodes they use for their own indexHealth calls, or the totals will not match the per-index
// figures.
ClusterFigures figures(const std::vector<IndexSummary>& indexes, int dataNodes) {
    ClusterFigures out;
    for (const auto& index : indexes) {
        const auto health = indexHealth(index, dataNodes);
        // A higher rank is a worse state, so the cluster ends up with the worst status found among
        // its indexes, whatever their order.
        if (healthRank(health.status) > healthRank(out.status)) {
            out.status = health.status;
        }
        out.activePrimaries += health.activePrimaries;
        out.activeShards += health.activeShards;
        out.unassigned += health.unassigned;
        out.totalShards += health.totalShards;
    }
    return out;
}

// Builds the health body for just the indexes passed in, so a request for one index gets totals
// for that index while the node counts still cover the cluster. The timed_out value is a default
// that health may overwrite.
Json healthDocument(const ClusterState& state, const std::vector<IndexSummary>& indexes, bool perIndex) {
    const auto nodes = state.nodes.list();
    const int dataNodes = state.nodes.dataNodeCount();
    const auto f = figures(indexes, dataNodes);
    Json doc = Json::object();
    doc["cluster_name"] = state.clusterName;
    doc["status"] = f.status;
    doc["timed_out"] = false;
    doc["number_of_nodes"] = nodes.size();
    doc["number_of_data_nodes"] = dataNodes;
    doc["active_primary_shards"] = f.activePrimaries;
    doc["active_shards"] = f.activeShards;
    doc["relocating_shards"] = 0;
    doc["initializing_shards"] = 0;
    doc["unassigned_shards"] = f.unassigned;
    doc["delayed_unassigned_shards"] = 0;
    doc["number_of_pending_tasks"] = 0;
    doc["number_of_in_flight_fetch"] = 0;
    doc["task_max_waiting_in_queue_millis"] = 0;
    // With no shards there is nothing inactive, so the result is 100 and the division by zero is
    // avoided. With 5 of 10 shards active it is 50.0.
    doc["active_shards_percent_as_number"] =
        f.totalShards == 0 ? 100.0 : 100.0 * f.activeShards / static_cast<double>(f.totalShards);
    if (perIndex) {
        Json perIndexDoc = Json::object();
        for (const auto& index : indexes) {
            // Health is worked out again per index because the totals in f no longer hold the
            // separate figures.
            const auto health = indexHealth(index, dataNodes);
            perIndexDoc[index.name] = {{"status", health.status},
                                       {"number_of_shards", index.shards},
                                       {"number_of_replicas", index.replicas},
                                       {"active_primary_shards", health.activePrimaries},
                                       {"active_shards", health.activeShards},
                                       {"relocating_shards", 0},
                                       {"initializing_shards", 0},
                                       {"unassigned_shards", health.unassigned}};
        }
        doc["indices"] = std::move(perIndexDoc);
    }
    return doc;
}

Reply root(ClusterState& state, const Call&) {
    const auto nodes = state.nodes.list();
    // The first node flagged as master lends its name to the banner; when none is flagged, the
    // first listed node does.
    const auto master = std::find_if(nodes.begin(), nodes.end(), [](const NodeSpec& n) { return n.master; });
    Json doc = Json::object();
    doc["name"] = master != nodes.end() ? master->name : nodes.front().name;
    doc["cluster_name"] = state.clusterName;
    doc["cluster_uuid"] = state.clusterUuid;
    // The build details and compatibility versions are literals that belong with kVersion, so they
    // need changing together with it.
    doc["version"] = {{"number", kVersion},
                      {"build_flavor", "default"},
                      {"build_type", "docker"},
                      {"build_hash", "f229ed3f893a515d590d0f39b05f68913e2d9b53"},
                      {"build_date", "2023-04-27T04:33:42.127815583Z"},
                      {"build_snapshot", false},
                      {"lucene_version", "9.5.0"},
                      {"minimum_wire_compatibility_version", "7.17.0"},
                      {"minimum_index_compatibility_version", "7.0.0"}};
    doc["tagline"] = "You Know, for Search";
    return jsonReply(200, doc);
}

// Computes the health body first and then adjusts it for a missing index or an unmet status. A
// timeout still carries the full document, with code 408 in place of 200.
Reply health(ClusterState& state, const Call& call) {
    std::vector<IndexSummary> indexes;
    bool missing = false;
    if (auto expression = call.param("index")) {
        ResolveOptions options;
        options.expand = Expand::All;
        auto names = state.indexes.resolve(*expression, options);
        // A failure to resolve is not returned as an error. It leaves the index list empty and is
        // turned into a red, timed-out answer below.
        if (std::holds_alternative<Failure>(names)) {
            missing = true;
        } else {
            indexes = state.indexes.summaries(std::get<std::vector<std::string>>(names));
        }
    } else {
        indexes = state.indexes.all();
    }
    // Any level other than "cluster" adds the per-index section, so "indices" and "shards" give
    // the same output.
    Json doc = healthDocument(state, indexes, call.paramOr("level", "cluster") != "cluster");
    // A missing index, or a wanted status that is not reached, times the request out; the wait is skipped.
    bool timedOut = missing;
    if (auto wanted = call.param("wait_for_status")) {
        // A better status than the wanted one also satisfies the wait, since the test is for a
        // strictly higher, that is worse, rank. If green ranks below yellow, a yellow cluster
        // asked for green gives 408, while a green one asked for yellow gives 200.
        timedOut = timedOut || healthRank(doc["status"].get<std::string>()) > healthRank(*wanted);
    }
    // The empty index list of a missing index would read as green, so the status is overwritten
    // once the document exists.
    if (missing) {
        doc["status"] = "red";
    }
    if (timedOut) {
        doc["timed_out"] = true;
        return jsonReply(408, doc);
    }
    return jsonReply(200, doc);
}

// Groups nodes by the text that the callback returns and lists the groups as objects with that
// text under the given key, plus a count. The map orders the groups by text, which keeps the
// output stable. With no nodes the array is empty.
Json countBy(const std::vector<NodeSpec>& nodes, const char* key,
             const std::function<std::string(const NodeSpec&)>& of) {
    std::map<std::string, int> counts;
    for (const auto& node : nodes) {
        ++counts[of(node)];
    }
    Json out = Json::array();
    for (const auto& [value, count] : counts) {
        out.push_back({{key, value}, {"count", count}});
    }
    return out;
}

// Builds the statistics document in two stages: one pass over the indexes for documents, storage,
// shard ranges and field types, then sums over the nodes for memory, disk and roles. Figures the
// state has no source for are written as constants.
Reply stats(ClusterState& state, const Call&) {
    const auto nodes = state.nodes.list();
    const auto indexes = state.indexes.all();
    const int dataNodes = state.nodes.dataNodeCount();
    const auto f = figures(indexes, dataNodes);
    std::int64_t docs = 0, deleted = 0, store = 0, primaryStore = 0, fields = 0;
    int minShards = 0, maxShards = 0, minPrimaries = 0, maxPrimaries = 0;
    std::map<std::string, std::pair<int, int>> fieldTypes;  // type → fields, indexes
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const auto& index = indexes[i];
        const auto health = indexHealth(index, dataNodes);
        docs += static_cast<std::int64_t>(index.docs);
        deleted += static_cast<std::int64_t>(index.deleted);
        primaryStore += primaryStoreBytes(index);
        // Total storage counts replicas by multiplying the primary size by the copies per shard:
        // 100 bytes with 2 copies adds 200 here and 100 to primaryStore.
        store += primaryStoreBytes(index) * health.copiesPerShard;
        // The first index seeds the minimum; starting from 0 would keep it at 0. With 5 and then 3
        // active shards it goes 5, 3. The maximum can start from 0 because counts are not
        // negative.
        minShards = i == 0 ? health.activeShards : std::min(minShards, health.activeShards);
        maxShards = std::max(maxShards, health.activeShards);
        minPrimaries = i == 0 ? index.shards : std::min(minPrimaries, index.shards);
        maxPrimaries = std::max(maxPrimaries, index.shards);
        // Gathers the distinct types of this one index, so that the second count rises once per
        // index: two text fields in one index give 2 fields but 1 index.
        std::set<std::string> typesHere;
        if (index.mappings.contains("properties")) {
            for (const auto& [name, field] : index.mappings["properties"].items()) {
                // A field without an explicit type is counted as "object". Its own inner
                // properties are not visited, so the counts cover top-level fields.
                const std::string type = field.contains("type") ? scalarText(field["type"]) : "object";
                ++fieldTypes[type].first;
                typesHere.insert(type);
                ++fields;
            }
        }
        for (const auto& type : typesHere) {
            ++fieldTypes[type].second;
        }
    }
    // Divisor for the per-index averages, held at 1 or more so that an empty cluster yields 0 and
    // not a division by zero. Being a double, it also keeps fractions: 5 shards over 2 indexes
    // average 2.5.
    const double count = std::max<double>(1.0, static_cast<double>(indexes.size()));
    // Active replicas per active primary: 10 active shards with 5 primaries give (10 - 5) / 5 =
    // 1.0. The cast keeps the fraction, and no primaries gives 0.
    const double replication =
        f.activePrimaries == 0 ? 0.0
                               : static_cast<double>(f.activeShards - f.activePrimaries) / f.activePrimaries;
    Json fieldTypeList = Json::array();
    for (const auto& [type, counts] : fieldTypes) {
        fieldTypeList.push_back(
            {{"name", type}, {"count", counts.first}, {"index_count", counts.second}, {"script_count", 0}});
    }
    // Takes a pointer to a NodeSpec member, so one lambda sums different fields. The std::int64_t
    // start value fixes the running type; a plain 0 would add byte counts up in an int.
    auto sum = [&](auto member) {
        return std::accumulate(
            nodes.begin(), nodes.end(), std::int64_t{0},
            [&](std::int64_t total, const NodeSpec& node) { return total + node.*member; });
    };
    const std::int64_t ramTotal = sum(&NodeSpec::ramMaxBytes);
    const std::int64_t ramUsed = sum(&NodeSpec::ramUsedBytes);
    const std::int64_t diskTotal = sum(&NodeSpec::diskTotalBytes);
    const std::int64_t diskUsed = sum(&NodeSpec::diskUsedBytes);
    const int n = static_cast<int>(nodes.size());
    // A node is counted under each of its role letters, so the role figures can add up to more
    // than the node count: roles "dim" count once for data, ingest and master.
    auto roleCount = [&](char letter) {
        // "-" counts coordinating-only nodes, which hold no role at all.
        return std::count_if(nodes.begin(), nodes.end(), [&](const NodeSpec& node) {
            return letter == '-' ? node.roles.empty() || node.roles == "-"
                                 : node.roles.find(letter) != std::string::npos;
        });
    };
    const std::int64_t cpuTotal =
        std::accumulate(nodes.begin(), nodes.end(), std::int64_t{0},
                        [](std::int64_t t, const NodeSpec& node) { return t + node.cpu; });
    Json zeroPressure = {{"all_in_bytes", 0},
                         {"combined_coordinating_and_primary_in_bytes", 0},
                         {"coordinating_in_bytes", 0},
                         {"primary_in_bytes", 0},
                         {"replica_in_bytes", 0}};
    // Copied before the rejection counters are added, so that they show up under "total" and not
    // under "current".
    Json totalPressure = zeroPressure;
    totalPressure["coordinating_rejections"] = 0;
    totalPressure["primary_rejections"] = 0;
    totalPressure["replica_rejections"] = 0;
    // The set drops repeats and sorts, so nodes on the same version yield a single entry in the
    // versions list.
    std::set<std::string> versions;
    for (const auto& node : nodes) {
        versions.insert(node.version);
    }

    Json doc = Json::object();
    doc["_nodes"] = {{"total", n}, {"successful", n}, {"failed", 0}};
    doc["cluster_name"] = state.clusterName;
    doc["cluster_uuid"] = state.clusterUuid;
    doc["timestamp"] = nowMillis();
    doc["status"] = f.status;
    // The shard total here is the active count, so unassigned copies are left out. The mapping
    // size is a flat 64 bytes per field, which makes 640 for 10 fields.
    doc["indices"] = {
        {"count", indexes.size()},
        {"shards",
         {{"total", f.activeShards},
          {"primaries", f.activePrimaries},
          {"replication", replication},
          {"index",
           {{"shards", {{"min", minShards}, {"max", maxShards}, {"avg", f.activeShards / count}}},
            {"primaries", {{"min", minPrimaries}, {"max", maxPrimaries}, {"avg", f.activePrimaries / count}}},
            {"replication", {{"min", replication}, {"max", replication}, {"avg", replication}}}}}}},
        {"docs", {{"count", docs}, {"deleted", deleted}}},
        {"store",
         {{"size_in_bytes", store}, {"total_data_set_size_in_bytes", store}, {"reserved_in_bytes", 0}}},
        {"fielddata", {{"memory_size_in_bytes", sum(&NodeSpec::fielddataBytes)}, {"evictions", 0}}},
        {"query_cache",
         {{"memory_size_in_bytes", sum(&NodeSpec::queryCacheBytes)},
          {"total_count", 0},
          {"hit_count", 0},
          {"miss_count", 0},
          {"cache_size", 0},
          {"cache_count", 0},
          {"evictions", 0}}},
        {"completion", {{"size_in_bytes", 0}}},
        {"segments",
         {{"count", sum(&NodeSpec::segmentsCount)},
          {"memory_in_bytes", sum(&NodeSpec::segmentsMemoryBytes)},
          {"terms_memory_in_bytes", 0},
          {"stored_fields_memory_in_bytes", 0},
          {"term_vectors_memory_in_bytes", 0},
          {"norms_memory_in_bytes", 0},
          {"points_memory_in_bytes", 0},
          {"doc_values_memory_in_bytes", 0},
          {"index_writer_memory_in_bytes", 0},
          {"version_map_memory_in_bytes", 0},
          {"fixed_bit_set_memory_in_bytes", 0},
          {"max_unsafe_auto_id_timestamp", -1},
          {"file_sizes", Json::object()}}},
        {"mappings",
         {{"total_field_count", fields},
          {"total_deduplicated_field_count", fields},
          {"total_deduplicated_mapping_size_in_bytes", fields * 64},
          {"field_types", fieldTypeList},
          {"runtime_field_types", Json::array()}}},
        {"analysis",
         {{"char_filter_types", Json::array()},
          {"tokenizer_types", Json::array()},
          {"filter_types", Json::array()},
          {"analyzer_types", Json::array()},
          {"built_in_char_filters", Json::array()},
          {"built_in_tokenizers", Json::array()},
          {"built_in_filters", Json::array()},
          {"built_in_analyzers", Json::array()}}},
        {"versions", Json::array({{{"version", kVersion},
                                   {"index_count", indexes.size()},
                                   {"primary_shard_count", f.activePrimaries},
                                   {"total_primary_bytes", primaryStore}}})}};
    Json nodeFigures = Json::object();
    nodeFigures["count"] = {{"total", n},
                            {"coordinating_only", roleCount('-')},
                            {"data", roleCount('d')},
                            {"data_cold", roleCount('c')},
                            {"data_content", roleCount('s')},
                            {"data_frozen", roleCount('f')},
                            {"data_hot", roleCount('h')},
                            {"data_warm", roleCount('w')},
                            {"ingest", roleCount('i')},
                            {"master", roleCount('m')},
                            {"ml", roleCount('l')},
                            {"remote_cluster_client", roleCount('r')},
                            {"transform", roleCount('t')},
                            {"voting_only", roleCount('v')}};
    nodeFigures["versions"] = Json(versions);
    Json os = Json::object();
    // A fixed 8 processors per node, so 3 nodes report 24.
    os["available_processors"] = 8 * n;
    os["allocated_processors"] = 8 * n;
    // The callback ignores the node and returns one constant, so the list has a single entry
    // counting every node, or none when there are no nodes.
    os["names"] = countBy(nodes, "name", [](const NodeSpec&) { return std::string("Linux"); });
    os["pretty_names"] =
        countBy(nodes, "pretty_name", [](const NodeSpec&) { return std::string("Ubuntu 20.04.5 LTS"); });
    os["architectures"] = countBy(nodes, "arch", [](const NodeSpec&) { return std::string("amd64"); });
    // Percentages multiply before dividing, as integer division first would give 0 for partial
    // use. Both round down, so they may not add up to 100: with 3 of 8 bytes used, used is 37 and
    // free is 62. Zero total memory gives 0 for both.
    os["mem"] = {{"total_in_bytes", ramTotal},
                 {"adjusted_total_in_bytes", ramTotal},
                 {"free_in_bytes", ramTotal - ramUsed},
                 {"used_in_bytes", ramUsed},
                 {"free_percent", ramTotal == 0 ? 0 : (ramTotal - ramUsed) * 100 / ramTotal},
                 {"used_percent", ramTotal == 0 ? 0 : ramUsed * 100 / ramTotal}};
    nodeFigures["os"] = std::move(os);
    // The mean CPU figure is an integer division and rounds down; without nodes it is 0.
    nodeFigures["process"] = {{"cpu", {{"percent", n == 0 ? 0 : cpuTotal / n}}},
                              {"open_file_descriptors", {{"min", 412}, {"max", 612}, {"avg", 512}}}};
    Json jvmVersion = {{"version", "19.0.2"},
                       {"vm_name", "OpenJDK 64-Bit Server VM"},
                       {"vm_version", "19.0.2+7-44"},
                       {"vm_vendor", "Oracle Corporation"},
                       {"bundled_jdk", true},
                       {"using_bundled_jdk", true},
                       {"count", n}};
    // Uptime is a constant three days and four hours, 273600000 ms, and does not advance between
    // calls.
    nodeFigures["jvm"] = {{"max_uptime_in_millis", 3 * 86400000LL + 4 * 3600000LL},
                          {"versions", Json::array({jvmVersion})},
                          {"mem",
                           {{"heap_used_in_bytes", sum(&NodeSpec::heapUsedBytes)},
                            {"heap_max_in_bytes", sum(&NodeSpec::heapMaxBytes)}}},
                          {"threads", 70 * n}};
    // Free and available are the same figure, since the node data has just a total and a used
    // amount.
    nodeFigures["fs"] = {{"total_in_bytes", diskTotal},
                         {"free_in_bytes", diskTotal - diskUsed},
                         {"available_in_bytes", diskTotal - diskUsed}};
    nodeFigures["plugins"] = Json::array();
    nodeFigures["network_types"] = {{"transport_types", {{"netty4", n}}}, {"http_types", {{"netty4", n}}}};
    Json discovery = Json::object();
    // The member name itself depends on the cluster size: one node gives {"single-node": 1}, three
    // give {"multi-node": 3}.
    discovery[n > 1 ? "multi-node" : "single-node"] = n;
    nodeFigures["discovery_types"] = std::move(discovery);
    Json packaging = {{"flavor", "default"}, {"type", "docker"}, {"count", n}};
    nodeFigures["packaging_types"] = Json::array({packaging});
    nodeFigures["ingest"] = {{"number_of_pipelines", 0}, {"processor_stats", Json::object()}};
    Json memory = Json::object();
    memory["current"] = zeroPressure;
    memory["total"] = totalPressure;
    // The limit is a tenth of the summed maximum heap.
    memory["limit_in_bytes"] = sum(&NodeSpec::heapMaxBytes) / 10;
    nodeFigures["indexing_pressure"] = {{"memory", memory}};
    doc["nodes"] = std::move(nodeFigures);
    return jsonReply(200, doc);
}

// Walks nested objects and joins their keys with dots, so {"cluster": {"x": 1}} becomes
// "cluster.x" with the text "1". Keys that are already dotted end up the same, and when two
// spellings meet, the one visited later wins. An empty object adds nothing.
void flattenPlain(const Json& value, const std::string& prefix, std::map<std::string, Json>& out) {
    if (value.is_object()) {
        for (const auto& [key, inner] : value.items()) {
            flattenPlain(inner, prefix.empty() ? key : prefix + "." + key, out);
        }
    } else {
        // Scalars are stored as text to match the string form of the defaults, but null is kept as
        // null so that it stays distinct from the text "null".
        out[prefix] = value.is_null() ? Json(nullptr) : Json(scalarText(value));
    }
}

// Default values in flat form, with numbers and booleans written as strings. Cluster name, node
// name and the security switch follow the state; the rest are constants.
std::map<std::string, Json> defaultSettings(const ClusterState& state) {
    const auto nodes = state.nodes.list();
    return {{"action.auto_create_index", "true"},
            {"action.destructive_requires_name", "true"},
            {"cluster.max_shards_per_node", "1000"},
            {"cluster.name", state.clusterName},
            {"cluster.routing.allocation.disk.threshold_enabled", "true"},
            {"cluster.routing.allocation.disk.watermark.flood_stage", "95%"},
            {"cluster.routing.allocation.disk.watermark.high", "90%"},
            {"cluster.routing.allocation.disk.watermark.low", "85%"},
            {"cluster.routing.allocation.enable", "all"},
            {"http.max_content_length", "100mb"},
            {"http.port", "9200-9300"},
            {"indices.breaker.total.limit", "95%"},
            {"indices.query.bool.max_clause_count", "4096"},
            {"network.host", "127.0.0.1"},
            {"node.name", nodes.front().name},
            {"search.default_keep_alive", "5m"},
            {"search.max_buckets", "65536"},
            {"search.max_keep_alive", "24h"},
            {"search.max_open_scroll_context", "500"},
            {"xpack.security.enabled", state.securityEnabled ? "true" : "false"}};
}

// Shapes one settings group for output: flat keeps "cluster.name" as a single member, otherwise
// unflatten rebuilds the nesting from the dotted keys.
Json settingsGroup(const std::map<std::string, Json>& flat, bool flatSettings) {
    if (!flatSettings) {
        return unflatten(flat);
    }
    Json out = Json::object();
    for (const auto& [key, value] : flat) {
        out[key] = value;
    }
    return out;
}

Reply getSettings(ClusterState& state, const Call& call) {
    const bool flat = call.flag("flat_settings");
    Json doc = Json::object();
    doc["persistent"] = settingsGroup(state.settings.persistent(), flat);
    doc["transient"] = settingsGroup(state.settings.transient(), flat);
    if (call.flag("include_defaults")) {
        auto defaults = defaultSettings(state);
        // A key that was set explicitly is taken out of the defaults, so it is not listed both
        // with its set value and with its default one. This has to happen on flat keys, before
        // settingsGroup nests them.
        for (const auto& group : {state.settings.persistent(), state.settings.transient()}) {
            for (const auto& [key, value] : group) {
                defaults.erase(key);
            }
        }
        doc["defaults"] = settingsGroup(defaults, flat);
    }
    return jsonReply(200, doc);
}

// Works in three steps: flatten both groups, check the keys, then update. A 400 from either of the
// first two leaves the settings as they were, so a request is applied as a whole or not at all.
Reply putSettings(ClusterState& state, const Call& call) {
    auto body = bodyObject(call, true);
    if (auto* failure = std::get_if<Failure>(&body)) {
        return failureReply(*failure);
    }
    // A key is accepted when it starts with one of these, dot included. So "cluster.foo" passes
    // without being a known setting, while a bare "cluster" does not.
    static const std::vector<std::string> kPrefixes = {
        "action.", "cluster.", "indices.", "search.",      "logger.",    "xpack.",   "transport.",
        "http.",   "ingest.",  "script.",  "thread_pool.", "discovery.", "gateway.", "snapshot."};
    // Slot 0 is persistent and slot 1 transient; groups and names share this numbering, and the
    // update call below passes the slots in that order.
    std::map<std::string, Json> groups[2];
    const char* names[2] = {"persistent", "transient"};
    for (const auto& [key, value] : std::get<Json>(body).items()) {
        // Slot -1 marks a top-level member that is neither group and ends the request with an
        // error before groups is indexed.
        const auto slot = key == "persistent" ? 0 : (key == "transient" ? 1 : -1);
        if (slot < 0) {
            return failureReply(
                Failure{400, EsError{"x_content_parse_exception",
                                     "[cluster_update_settings_request] unknown field [" + key + "]"}});
        }
        flattenPlain(value, "", groups[slot]);
    }
    // Persistent keys are checked first and the map is sorted, so the error names the first
    // unknown key in that order.
    for (int slot = 0; slot < 2; ++slot) {
        for (const auto& entry : groups[slot]) {
            const std::string& key = entry.first;
            const bool known =
                std::any_of(kPrefixes.begin(), kPrefixes.end(),
                            [&](const std::string& prefix) { return key.rfind(prefix, 0) == 0; });
            if (!known) {
                return failureReply(Failure{400, illegalArgument(std::string(names[slot]) + " setting [" +
                                                                 key + "], not recognized")});
            }
        }
    }
    state.settings.update(groups[0], groups[1]);
    Json doc = Json::object();
    doc["acknowledged"] = true;
    // The reply echoes what this request sent, nested again, and not the full settings after the
    // update. A value sent as null is echoed as null.
    doc["persistent"] = unflatten(groups[0]);
    doc["transient"] = unflatten(groups[1]);
    return jsonReply(200, doc);
}

Reply nodesInfo(ClusterState& state, const Call&) {
    const auto nodes = state.nodes.list();
    Json doc = Json::object();
    doc["_nodes"] = {{"total", nodes.size()}, {"successful", nodes.size()}, {"failed", 0}};
    doc["cluster_name"] = state.clusterName;
    Json all = Json::object();
    for (const auto& node : nodes) {
        // Nodes are keyed by id, so ids have to be unique: a repeated one would replace the
        // earlier entry while the totals above still count both. The addresses join the node's IP
        // with fixed ports, 9300 for transport and 9200 for HTTP.
        all[node.id] = {
            {"name", node.name},
            {"transport_address", node.ip + ":9300"},
            {"host", node.ip},
            {"ip", node.ip},
            {"version", node.version},
            {"build_flavor", "default"},
            {"build_type", "docker"},
            {"roles", NodeTable::roleNames(node.roles)},
            {"attributes", {{"xpack.installed", "true"}}},
            {"http",
             {{"bound_address", Json::array({node.ip + ":9200"})}, {"publish_address", node.ip + ":9200"}}}};
    }
    doc["nodes"] = std::move(all);
    return jsonReply(200, doc);
}

}  // namespace

void addClusterRoutes(Router& router, ClusterState& state) {
    // Adapts a plain handler function to the one-argument form the router takes. The state is
    // captured by reference, so it must outlive the routes and changes made by one request are
    // seen by the next. The handler pointer is captured by value, because it is a parameter that
    // is gone once this lambda returns.
    auto handle = [&state](Reply (*handler)(ClusterState&, const Call&)) {
        return [&state, handler](const Call& call) { return handler(state, call); };
    };
    router.add("GET", "", handle(root));
    router.add("GET", "_cluster/health", handle(health));
    // Shares its handler with the plain form above; health tells them apart by whether the call
    // has an index parameter.
    router.add("GET", "_cluster/health/{index}", handle(health));
    router.add("GET", "_cluster/stats", handle(stats));
    router.add("GET", "_cluster/settings", handle(getSettings));
    router.add("PUT", "_cluster/settings", handle(putSettings));
    router.add("GET", "_nodes", handle(nodesInfo));
}

}  // namespace fakecluster
