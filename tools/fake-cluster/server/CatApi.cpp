#include <algorithm>
#include <cstdio>
#include <ctime>

#include "CatTable.h"
#include "Routes.h"

namespace fakecluster {

namespace {

std::string fixed2(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

std::optional<std::string> bytesUnit(const Call& call) {
    return call.param("bytes");
}

std::optional<Reply> badUnit(const Call& call) {
    if (auto unit = bytesUnit(call); unit && !isByteUnit(*unit)) {
        return errorReply(400, illegalArgument("failed to parse setting [bytes] with value [" + *unit +
                                               "] as a size in bytes: unit is missing or unrecognized"));
    }
    return std::nullopt;
}

std::pair<std::string, std::string> epochAndTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &utc);
    return {std::to_string(now), clock};
}

const std::vector<CatColumn>& indexColumns() {
    static const std::vector<CatColumn> columns = {
        {"health", "h", false, true, "current health status"},
        {"status", "s", false, true, "open/close status"},
        {"index", "i,idx", false, true, "index name"},
        {"uuid", "id,uuid", false, true, "index uuid"},
        {"pri", "p,shards.primary,shardsPrimary", true, true, "number of primary shards"},
        {"rep", "r,shards.replica,shardsReplica", true, true, "number of replica shards"},
        {"docs.count", "dc,docsCount", true, true, "available docs"},
        {"docs.deleted", "dd,docsDeleted", true, true, "deleted docs"},
        {"store.size", "ss,storeSize", true, true, "store size of primaries & replicas"},
        {"pri.store.size", "", true, true, "store size of primaries"},
        {"dataset.size", "", true, true, "total size of dataset"},
        {"creation.date", "cd", false, false, "index creation date (millisecond value)"},
        {"creation.date.string", "cds", false, false, "index creation date (as string)"}};
    return columns;
}

Reply catIndices(ClusterState& state, const Call& call) {
    if (auto bad = badUnit(call)) {
        return *bad;
    }
    ResolveOptions options;
    options.expand = Expand::All;
    auto names = resolveIndexes(state, call, options);
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    const int dataNodes = state.nodes.dataNodeCount();
    const auto unit = bytesUnit(call);
    const auto healthFilter = call.param("health");
    std::vector<CatRow> rows;
    for (const auto& index : state.indexes.summaries(std::get<std::vector<std::string>>(names))) {
        const auto health = indexHealth(index, dataNodes);
        if (healthFilter && *healthFilter != health.status) {
            continue;
        }
        CatRow row;
        row["health"] = health.status;
        row["status"] = index.open ? "open" : "close";
        row["index"] = index.name;
        row["uuid"] = index.uuid;
        row["pri"] = std::to_string(index.shards);
        row["rep"] = std::to_string(index.replicas);
        if (index.open) {
            const auto primary = primaryStoreBytes(index);
            row["docs.count"] = std::to_string(index.docs);
            row["docs.deleted"] = std::to_string(index.deleted);
            row["store.size"] = bytesText(primary * health.copiesPerShard, unit);
            row["pri.store.size"] = bytesText(primary, unit);
            row["dataset.size"] = bytesText(primary, unit);
        }
        row["creation.date"] = std::to_string(index.creationDate);
        const std::time_t seconds = index.creationDate / 1000;
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[40];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
        char millis[8];
        std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(index.creationDate % 1000));
        row["creation.date.string"] = std::string(text) + millis;
        rows.push_back(std::move(row));
    }
    return renderCat(call, indexColumns(), std::move(rows));
}

const std::vector<CatColumn>& nodeColumns() {
    static const std::vector<CatColumn> columns = {
        {"id", "nodeId", false, false, "unique node id"},
        {"pid", "p", true, false, "process id"},
        {"ip", "i", false, true, "ip address"},
        {"port", "po", true, false, "bound transport port"},
        {"http_address", "http", false, false, "bound http address"},
        {"version", "v", false, false, "es version"},
        {"build", "b", false, false, "es build hash"},
        {"jdk", "j", false, false, "jdk version"},
        {"disk.total", "dt,diskTotal", true, false, "total disk space"},
        {"disk.used", "du,diskUsed", true, false, "used disk space"},
        {"disk.avail", "d,da,disk,diskAvail", true, false, "available disk space"},
        {"disk.used_percent", "dup,diskUsedPercent", true, false, "used disk space percentage"},
        {"heap.current", "hc,heapCurrent", true, false, "used heap"},
        {"heap.percent", "hp,heapPercent", true, true, "used heap ratio"},
        {"heap.max", "hm,heapMax", true, false, "max configured heap"},
        {"ram.current", "rc,ramCurrent", true, false, "used machine memory"},
        {"ram.percent", "rp,ramPercent", true, true, "used machine memory ratio"},
        {"ram.max", "rm,ramMax", true, false, "total machine memory"},
        {"file_desc.current", "fdc,fileDescriptorCurrent", true, false, "used file descriptors"},
        {"file_desc.percent", "fdp,fileDescriptorPercent", true, false, "used file descriptor ratio"},
        {"file_desc.max", "fdm,fileDescriptorMax", true, false, "max file descriptors"},
        {"cpu", "", true, true, "recent cpu usage"},
        {"load_1m", "", true, true, "1m load avg"},
        {"load_5m", "", true, true, "5m load avg"},
        {"load_15m", "l", true, true, "15m load avg"},
        {"uptime", "u", true, false, "node uptime"},
        {"node.role", "r,role,nodeRole", false, true,
         "m:master eligible node, d:data node, i:ingest node, -:coordinating node only"},
        {"master", "m", false, true, "*:current master"},
        {"name", "n", false, true, "node name"},
        {"fielddata.memory_size", "fm,fielddataMemory", true, false, "used fielddata cache"},
        {"fielddata.evictions", "fe,fielddataEvictions", true, false, "fielddata evictions"},
        {"query_cache.memory_size", "qcm,queryCacheMemory", true, false, "used query cache"},
        {"query_cache.evictions", "qce,queryCacheEvictions", true, false, "query cache evictions"},
        {"query_cache.hit_count", "qchc,queryCacheHitCount", true, false, "query cache hit counts"},
        {"query_cache.miss_count", "qcmc,queryCacheMissCount", true, false, "query cache miss counts"},
        {"request_cache.memory_size", "rcm,requestCacheMemory", true, false, "used request cache"},
        {"request_cache.evictions", "rce,requestCacheEvictions", true, false, "request cache evictions"},
        {"request_cache.hit_count", "rchc,requestCacheHitCount", true, false, "request cache hit counts"},
        {"request_cache.miss_count", "rcmc,requestCacheMissCount", true, false, "request cache miss counts"},
        {"segments.count", "sc,segmentsCount", true, false, "number of segments"},
        {"segments.memory", "sm,segmentsMemory", true, false, "memory used by segments"},
        {"segments.index_writer_memory", "siwm,segmentsIndexWriterMemory", true, false,
         "memory used by index writer"},
        {"segments.version_map_memory", "svmm,segmentsVersionMapMemory", true, false,
         "memory used by version map"},
        {"segments.fixed_bitset_memory", "sfbm,fixedBitsetMemory", true, false,
         "memory used by fixed bit sets"},
        {"search.query_total", "sqto,searchQueryTotal", true, false, "total query phase ops"},
        {"indexing.index_total", "iito,indexingIndexTotal", true, false, "number of indexing ops"}};
    return columns;
}

Reply catNodes(ClusterState& state, const Call& call) {
    if (auto bad = badUnit(call)) {
        return *bad;
    }
    const auto unit = bytesUnit(call);
    const bool fullId = call.flag("full_id");
    std::vector<CatRow> rows;
    int position = 0;
    for (const auto& node : state.nodes.list()) {
        auto percent = [](std::int64_t used, std::int64_t max) {
            return std::to_string(max <= 0 ? 0 : used * 100 / max);
        };
        CatRow row;
        row["id"] = fullId ? node.id : node.id.substr(0, 4);
        row["pid"] = std::to_string(7 + 31 * position++);
        row["ip"] = node.ip;
        row["port"] = "9300";
        row["http_address"] = node.ip + ":9200";
        row["version"] = node.version;
        row["build"] = "f229ed3";
        row["jdk"] = "19.0.2";
        row["disk.total"] = bytesText(node.diskTotalBytes, unit);
        row["disk.used"] = bytesText(node.diskUsedBytes, unit);
        row["disk.avail"] = bytesText(node.diskTotalBytes - node.diskUsedBytes, unit);
        row["disk.used_percent"] = fixed2(
            node.diskTotalBytes <= 0 ? 0.0
                                     : 100.0 * node.diskUsedBytes / static_cast<double>(node.diskTotalBytes));
        row["heap.current"] = bytesText(node.heapUsedBytes, unit);
        row["heap.percent"] = percent(node.heapUsedBytes, node.heapMaxBytes);
        row["heap.max"] = bytesText(node.heapMaxBytes, unit);
        row["ram.current"] = bytesText(node.ramUsedBytes, unit);
        row["ram.percent"] = percent(node.ramUsedBytes, node.ramMaxBytes);
        row["ram.max"] = bytesText(node.ramMaxBytes, unit);
        row["file_desc.current"] = "512";
        row["file_desc.percent"] = "0";
        row["file_desc.max"] = "1048576";
        row["cpu"] = std::to_string(node.cpu);
        row["load_1m"] = fixed2(node.load1m);
        row["load_5m"] = fixed2(node.load5m);
        row["load_15m"] = fixed2(node.load15m);
        row["uptime"] = "3.2d";
        row["node.role"] = node.roles.empty() ? "-" : node.roles;
        row["master"] = node.master ? "*" : "-";
        row["name"] = node.name;
        row["fielddata.memory_size"] = bytesText(node.fielddataBytes, unit);
        row["query_cache.memory_size"] = bytesText(node.queryCacheBytes, unit);
        row["request_cache.memory_size"] = bytesText(node.requestCacheBytes, unit);
        row["segments.count"] = std::to_string(node.segmentsCount);
        row["segments.memory"] = bytesText(node.segmentsMemoryBytes, unit);
        for (const char* zero :
             {"fielddata.evictions", "query_cache.evictions", "query_cache.hit_count",
              "query_cache.miss_count", "request_cache.evictions", "request_cache.hit_count",
              "request_cache.miss_count", "search.query_total", "indexing.index_total"}) {
            row[zero] = "0";
        }
        for (const char* size : {"segments.index_writer_memory", "segments.version_map_memory",
                                 "segments.fixed_bitset_memory"}) {
            row[size] = bytesText(0, unit);
        }
        for (const auto& [name, value] : node.columns) {
            std::string canonical = name;
            for (const auto& column : nodeColumns()) {
                if (column.name == name ||
                    ("," + column.aliases + ",").find("," + name + ",") != std::string::npos) {
                    canonical = column.name;
                    break;
                }
            }
            row[canonical] = value;
        }
        rows.push_back(std::move(row));
    }
    return renderCat(call, nodeColumns(), std::move(rows));
}

Reply catHealth(ClusterState& state, const Call& call) {
    static const std::vector<CatColumn> columns = {
        {"epoch", "t,time", true, true, "seconds since 1970-01-01 00:00:00"},
        {"timestamp", "ts,hms,hhmmss", false, true, "time in HH:MM:SS"},
        {"cluster", "cl", false, true, "cluster name"},
        {"status", "st", false, true, "health status"},
        {"node.total", "nt,nodeTotal", true, true, "total number of nodes"},
        {"node.data", "nd,nodeData", true, true, "number of nodes that can store data"},
        {"shards", "t,sh,shards.total,shardsTotal", true, true, "total number of shards"},
        {"pri", "p,shards.primary,shardsPrimary", true, true, "number of primary shards"},
        {"relo", "r,shards.relocating,shardsRelocating", true, true, "number of relocating nodes"},
        {"init", "i,shards.initializing,shardsInitializing", true, true, "number of initializing nodes"},
        {"unassign", "u,shards.unassigned,shardsUnassigned", true, true, "number of unassigned shards"},
        {"pending_tasks", "pt,pendingTasks", true, true, "number of pending tasks"},
        {"max_task_wait_time", "mtwt,maxTaskWaitTime", true, true, "wait time of longest task pending"},
        {"active_shards_percent", "asp,activeShardsPercent", true, true,
         "active number of shards in percent"}};
    const int dataNodes = state.nodes.dataNodeCount();
    std::string status = "green";
    int active = 0, primaries = 0, unassigned = 0, total = 0;
    for (const auto& index : state.indexes.all()) {
        const auto health = indexHealth(index, dataNodes);
        status = healthRank(health.status) > healthRank(status) ? health.status : status;
        active += health.activeShards;
        primaries += health.activePrimaries;
        unassigned += health.unassigned;
        total += health.totalShards;
    }
    const auto [epoch, clock] = epochAndTime();
    CatRow row{{"epoch", epoch},
               {"timestamp", clock},
               {"cluster", state.clusterName},
               {"status", status},
               {"node.total", std::to_string(state.nodes.list().size())},
               {"node.data", std::to_string(dataNodes)},
               {"shards", std::to_string(active)},
               {"pri", std::to_string(primaries)},
               {"relo", "0"},
               {"init", "0"},
               {"unassign", std::to_string(unassigned)},
               {"pending_tasks", "0"},
               {"max_task_wait_time", "-"}};
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f%%", total == 0 ? 100.0 : 100.0 * active / total);
    row["active_shards_percent"] = percent;
    if (call.paramOr("ts", "true") == "false") {
        row.erase("epoch");
        row.erase("timestamp");
        std::vector<CatColumn> withoutTime(columns.begin() + 2, columns.end());
        return renderCat(call, withoutTime, {row});
    }
    return renderCat(call, columns, {row});
}

Reply catAliases(ClusterState& state, const Call& call) {
    static const std::vector<CatColumn> columns = {
        {"alias", "a", false, true, "alias name"},
        {"index", "i,idx", false, true, "index alias points to"},
        {"filter", "f,fi", false, true, "filter"},
        {"routing.index", "ri,routingIndex", false, true, "index routing"},
        {"routing.search", "rs,routingSearch", false, true, "search routing"},
        {"is_write_index", "w,isWriteIndex", false, true, "write index"}};
    const auto pattern = call.param("name");
    std::vector<CatRow> rows;
    for (const auto& index : state.indexes.all()) {
        for (const auto& [alias, properties] : index.aliases.items()) {
            if (pattern && !globMatch(*pattern, alias)) {
                continue;
            }
            rows.push_back(CatRow{
                {"alias", alias},
                {"index", index.name},
                {"filter", properties.contains("filter") ? "*" : "-"},
                {"routing.index",
                 properties.contains("index_routing") ? scalarText(properties["index_routing"]) : "-"},
                {"routing.search",
                 properties.contains("search_routing") ? scalarText(properties["search_routing"]) : "-"},
                {"is_write_index",
                 properties.contains("is_write_index") ? scalarText(properties["is_write_index"]) : "-"}});
        }
    }
    return renderCat(call, columns, std::move(rows));
}

Reply catCount(ClusterState& state, const Call& call) {
    static const std::vector<CatColumn> columns = {
        {"epoch", "t,time", true, true, "seconds since 1970-01-01 00:00:00"},
        {"timestamp", "ts,hms,hhmmss", false, true, "time in HH:MM:SS"},
        {"count", "dc,docs.count,docsCount", true, true, "the document count"}};
    ResolveOptions options;
    options.forbidClosed = true;
    auto names = resolveIndexes(state, call, options);
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    std::size_t count = 0;
    for (const auto& index : state.indexes.summaries(std::get<std::vector<std::string>>(names))) {
        count += index.docs;
    }
    const auto [epoch, clock] = epochAndTime();
    return renderCat(call, columns,
                     {CatRow{{"epoch", epoch}, {"timestamp", clock}, {"count", std::to_string(count)}}});
}

Reply catMaster(ClusterState& state, const Call& call) {
    static const std::vector<CatColumn> columns = {{"id", "", false, true, "node id"},
                                                   {"host", "h", false, true, "host name"},
                                                   {"ip", "", false, true, "ip address"},
                                                   {"node", "n", false, true, "node name"}};
    std::vector<CatRow> rows;
    for (const auto& node : state.nodes.list()) {
        if (node.master) {
            rows.push_back(CatRow{{"id", node.id}, {"host", node.ip}, {"ip", node.ip}, {"node", node.name}});
        }
    }
    return renderCat(call, columns, std::move(rows));
}

Reply catIndex(ClusterState&, const Call&) {
    return textReply(
        200,
        "=^.^=\n/_cat/aliases\n/_cat/aliases/{alias}\n/_cat/count\n/_cat/count/{index}\n/_cat/health\n"
        "/_cat/indices\n/_cat/indices/{index}\n/_cat/master\n/_cat/nodes\n/_cat/shards\n"
        "/_cat/shards/{index}\n");
}

}  // namespace

void addCatRoutes(Router& router, ClusterState& state) {
    auto handle = [&state](Reply (*handler)(ClusterState&, const Call&)) {
        return [&state, handler](const Call& call) { return handler(state, call); };
    };
    router.add("GET", "_cat", handle(catIndex));
    router.add("GET", "_cat/indices", handle(catIndices));
    router.add("GET", "_cat/indices/{index}", handle(catIndices));
    router.add("GET", "_cat/nodes", handle(catNodes));
    router.add("GET", "_cat/health", handle(catHealth));
    router.add("GET", "_cat/aliases", handle(catAliases));
    router.add("GET", "_cat/aliases/{name}", handle(catAliases));
    router.add("GET", "_cat/count", handle(catCount));
    router.add("GET", "_cat/count/{index}", handle(catCount));
    router.add("GET", "_cat/master", handle(catMaster));
}

}  // namespace fakecluster
