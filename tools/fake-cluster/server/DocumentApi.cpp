#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>

#include "Routes.h"

namespace fakecluster {

namespace {

long long millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

struct ShardCopies {
    int total = 2;
    int successful = 1;
};

ShardCopies shardCopiesOf(ClusterState& state, const std::string& index) {
    ShardCopies copies;
    if (auto summary = state.indexes.summary(index)) {
        const auto health = indexHealth(*summary, state.nodes.dataNodeCount());
        copies.total = summary->replicas + 1;
        copies.successful = health.copiesPerShard;
    }
    return copies;
}

Json shardsOf(ClusterState& state, const std::string& index) {
    const auto copies = shardCopiesOf(state, index);
    return {{"total", copies.total}, {"successful", copies.successful}, {"failed", 0}};
}

Json writeResultJson(ClusterState& state, const WriteResult& result, const char* outcome) {
    Json doc = Json::object();
    doc["_index"] = result.index;
    doc["_id"] = result.id;
    doc["_version"] = result.version;
    doc["result"] = outcome;
    doc["_shards"] = shardsOf(state, result.index);
    doc["_seq_no"] = result.seqNo;
    doc["_primary_term"] = 1;
    return doc;
}

Outcome<nlohmann::json> parseDocument(std::string_view source) {
    auto failed = [](EsError cause) {
        return Failure{400,
                       EsError{"mapper_parsing_exception", "failed to parse"}.withCause(std::move(cause))};
    };
    if (source.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return Failure{400, validationFailed({"source is missing"})};
    }
    if (jsonDepth(source) > kMaxJsonDepth) {
        return failed(
            EsError{"x_content_parse_exception", "nesting depth exceeds " + std::to_string(kMaxJsonDepth)});
    }
    auto parsed = nlohmann::json::parse(source, nullptr, false);
    if (parsed.is_discarded()) {
        // Parsed again only to word the failure as the cluster does.
        JsonParseFailure parseFailure;
        parseJson(source, &parseFailure);
        return failed(jsonParseException(parseFailure.reason));
    }
    if (!parsed.is_object()) {
        return failed(EsError{"not_x_content_exception", "the document must be a JSON object"});
    }
    return parsed;
}

struct Written {
    int status = 201;
    Json body;
    std::string location;
};

Outcome<Written> indexOne(ClusterState& state, const std::string& index, std::optional<std::string> id,
                          std::string_view source, bool createOnly) {
    auto parsed = parseDocument(source);
    if (auto* failure = std::get_if<Failure>(&parsed)) {
        return *failure;
    }
    auto written =
        state.indexes.put(index, std::move(id), source, std::get<nlohmann::json>(parsed), createOnly);
    if (auto* failure = std::get_if<Failure>(&written)) {
        return *failure;
    }
    const auto& result = std::get<WriteResult>(written);
    return Written{result.created ? 201 : 200,
                   writeResultJson(state, result, result.created ? "created" : "updated"),
                   "/" + result.index + "/_doc/" + result.id};
}

Outcome<Written> deleteOne(ClusterState& state, const std::string& index, const std::string& id) {
    auto removed = state.indexes.removeDocument(index, id);
    if (auto* failure = std::get_if<Failure>(&removed)) {
        return *failure;
    }
    const auto& result = std::get<WriteResult>(removed);
    return Written{
        result.found ? 200 : 404, writeResultJson(state, result, result.found ? "deleted" : "not_found"), {}};
}

void mergeInto(nlohmann::json& target, const nlohmann::json& patch) {
    for (const auto& [key, value] : patch.items()) {
        if (value.is_object() && target.contains(key) && target[key].is_object()) {
            mergeInto(target[key], value);
        } else {
            target[key] = value;
        }
    }
}

Outcome<Written> updateOne(ClusterState& state, const std::string& index, const std::string& id,
                           std::string_view body) {
    auto parsed = parseDocument(body);
    if (auto* failure = std::get_if<Failure>(&parsed)) {
        return *failure;
    }
    const auto& request = std::get<nlohmann::json>(parsed);
    if (!request.contains("doc") || !request["doc"].is_object()) {
        return Failure{400, validationFailed({"script or doc is missing"})};
    }
    auto existing = state.indexes.get(index, id);
    if (auto* failure = std::get_if<Failure>(&existing)) {
        if (failure->status != 404 || !request.value("doc_as_upsert", false)) {
            return *failure;
        }
        existing = DocPtr{};
    }
    const auto& doc = std::get<DocPtr>(existing);
    nlohmann::json merged = nlohmann::json::object();
    if (doc) {
        merged = nlohmann::json::parse(doc->source(), nullptr, false);
        if (!merged.is_object()) {
            merged = nlohmann::json::object();
        }
    } else if (!request.value("doc_as_upsert", false)) {
        EsError error{"document_missing_exception", "[" + id + "]: document missing"};
        error.extra["index_uuid"] =
            state.indexes.summary(index) ? state.indexes.summary(index)->uuid : "_na_";
        error.extra["shard"] = "0";
        error.extra["index"] = index;
        return Failure{404, error};
    }
    const nlohmann::json before = merged;
    mergeInto(merged, request["doc"]);
    if (doc && merged == before) {
        WriteResult same{index, id, doc->version, doc->seqNo, false, true};
        Json reply = writeResultJson(state, same, "noop");
        reply["_shards"] = {{"total", 0}, {"successful", 0}, {"failed", 0}};
        return Written{200, reply, {}};
    }
    const std::string source = merged.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto written = state.indexes.put(index, id, source, merged, false);
    if (auto* failure = std::get_if<Failure>(&written)) {
        return *failure;
    }
    const auto& result = std::get<WriteResult>(written);
    return Written{result.created ? 201 : 200,
                   writeResultJson(state, result, result.created ? "created" : "updated"),
                   {}};
}

Reply writtenReply(const Outcome<Written>& outcome) {
    if (const auto* failure = std::get_if<Failure>(&outcome)) {
        return failureReply(*failure);
    }
    const auto& written = std::get<Written>(outcome);
    Reply reply = jsonReply(written.status, written.body);
    if (written.status == 201 && !written.location.empty()) {
        reply.headers.emplace_back("Location", written.location);
    }
    return reply;
}

Reply addDocument(ClusterState& state, const Call& call) {
    return writtenReply(indexOne(state, call.paramOr("index", ""), std::nullopt, call.body, false));
}

Reply putDocument(ClusterState& state, const Call& call) {
    const bool createOnly = call.paramOr("op_type", "index") == "create" || call.segments[1] == "_create";
    return writtenReply(indexOne(state, call.paramOr("index", ""), call.param("id"), call.body, createOnly));
}

Reply updateDocument(ClusterState& state, const Call& call) {
    return writtenReply(updateOne(state, call.paramOr("index", ""), call.paramOr("id", ""), call.body));
}

Reply deleteDocument(ClusterState& state, const Call& call) {
    return writtenReply(deleteOne(state, call.paramOr("index", ""), call.paramOr("id", "")));
}

Reply getDocument(ClusterState& state, const Call& call) {
    const std::string index = call.paramOr("index", "");
    const std::string id = call.paramOr("id", "");
    auto found = state.indexes.get(index, id);
    if (auto* failure = std::get_if<Failure>(&found)) {
        return failureReply(*failure);
    }
    const auto& doc = std::get<DocPtr>(found);
    const bool sourceOnly = call.segments[1] == "_source";
    if (!doc) {
        if (sourceOnly) {
            return failureReply(Failure{404, EsError{"resource_not_found_exception",
                                                     "Document not found [" + index + "]/[" + id + "]"}});
        }
        return jsonReply(404, Json{{"_index", index}, {"_id", id}, {"found", false}});
    }
    if (sourceOnly) {
        return rawJsonReply(200, std::string(doc->source()));
    }
    std::string body = "{\"_index\":" + jsonQuoted(index) + ",\"_id\":" + jsonQuoted(doc->id()) +
                       ",\"_version\":" + std::to_string(doc->version) +
                       ",\"_seq_no\":" + std::to_string(doc->seqNo) + ",\"_primary_term\":1,\"found\":true";
    if (call.paramOr("_source", "true") != "false") {
        body += ",\"_source\":";
        body += doc->source();
    }
    body += '}';
    return rawJsonReply(200, std::move(body));
}

// An index or create action of a bulk request, without the reply document the single-document API builds.
Outcome<WriteResult> indexForBulk(ClusterState& state, const std::string& index,
                                  std::optional<std::string> id, std::string_view source, bool createOnly) {
    if (auto stored = state.indexes.putIfFits(index, id, source, createOnly)) {
        return *stored;
    }
    auto parsed = parseDocument(source);
    if (auto* failure = std::get_if<Failure>(&parsed)) {
        return *failure;
    }
    return state.indexes.put(index, std::move(id), source, std::get<nlohmann::json>(parsed), createOnly);
}

void appendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

void appendBulkItem(std::string& out, const std::string& kind, const WriteResult& result,
                    const ShardCopies& copies) {
    out += "{\"";
    out += kind;
    out += "\":{\"_index\":\"";
    appendEscaped(out, result.index);
    out += "\",\"_id\":\"";
    appendEscaped(out, result.id);
    out += "\",\"_version\":";
    appendNumber(out, result.version);
    out += result.created ? ",\"result\":\"created\",\"_shards\":{\"total\":"
                          : ",\"result\":\"updated\",\"_shards\":{\"total\":";
    appendNumber(out, copies.total);
    out += ",\"successful\":";
    appendNumber(out, copies.successful);
    out += ",\"failed\":0},\"_seq_no\":";
    appendNumber(out, result.seqNo);
    out += result.created ? ",\"_primary_term\":1,\"status\":201}}" : ",\"_primary_term\":1,\"status\":200}}";
}

void appendFailedItem(std::string& out, const std::string& kind, const std::string& index,
                      const std::optional<std::string>& id, const Failure& failure) {
    Json item = Json::object();
    item["_index"] = index;
    item["_id"] = id ? Json(*id) : Json(nullptr);
    item["status"] = failure.status;
    item["error"] = errorObject(failure.error);
    item["error"].erase("root_cause");
    out += dumpJson(Json{{kind, item}});
}

Reply bulk(ClusterState& state, const Call& call) {
    const auto start = std::chrono::steady_clock::now();
    const std::string_view body = call.body;
    if (!call.hasBody()) {
        return failureReply(Failure{400, validationFailed({"no requests added"})});
    }
    if (body.back() != '\n') {
        return failureReply(
            Failure{400, illegalArgument("The bulk request must be terminated by a newline [\\n]")});
    }
    const auto defaultIndex = call.param("index");
    // The reply is written as text: at a million documents, a JSON tree per item costs more than the
    // indexing itself.
    std::string items;
    items.reserve(body.size() * 2 + 64);
    std::map<std::string, ShardCopies> copiesOfIndex;  // looked up once per index and request
    bool errors = false;
    std::size_t lineNumber = 0;
    std::size_t position = 0;
    auto nextLine = [&](std::string_view& line) {
        while (position < body.size()) {
            const auto end = body.find('\n', position);
            line = body.substr(position, end - position);
            position = end + 1;
            ++lineNumber;
            if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
                return true;
            }
        }
        return false;
    };
    // Every line is read before anything is written: a malformed request changes nothing, as on the cluster.
    struct Action {
        std::string kind;
        std::string index;
        std::optional<std::string> id;
        std::string_view source;
    };
    std::vector<Action> actions;
    std::string_view line;
    while (nextLine(line)) {
        Action action{{}, defaultIndex.value_or(""), std::nullopt, {}};
        // Loaders mostly send bare actions, which need no parser.
        if (line == R"({"index":{}})" || line == R"({"create":{}})") {
            action.kind = line[2] == 'i' ? "index" : "create";
        } else {
            auto parsed = parseJson(line, nullptr);
            if (!parsed || !parsed->is_object() || parsed->size() != 1 ||
                !parsed->begin().value().is_object()) {
                return failureReply(Failure{
                    400, illegalArgument("Malformed action/metadata line [" + std::to_string(lineNumber) +
                                         "], expected START_OBJECT or END_OBJECT")});
            }
            action.kind = parsed->begin().key();
            const Json& meta = parsed->begin().value();
            if (action.kind != "index" && action.kind != "create" && action.kind != "delete" &&
                action.kind != "update") {
                return failureReply(Failure{
                    400, illegalArgument("Malformed action/metadata line [" + std::to_string(lineNumber) +
                                         "], expected field [create], "
                                         "[delete], [index] or [update] but found [" +
                                         action.kind + "]")});
            }
            if (meta.contains("_index")) {
                action.index = scalarText(meta["_index"]);
            }
            if (meta.contains("_id") && !meta["_id"].is_null()) {
                action.id = scalarText(meta["_id"]);
            }
        }
        if (action.kind != "delete" && !nextLine(action.source)) {
            return failureReply(
                Failure{400, illegalArgument("The bulk request must be terminated by a newline [\\n]")});
        }
        actions.push_back(std::move(action));
    }
    for (auto& [kind, index, id, source] : actions) {
        if (!items.empty()) {
            items += ',';
        }
        if (!index.empty() && (kind == "index" || kind == "create")) {
            auto stored = indexForBulk(state, index, id, source, kind == "create");
            if (const auto* result = std::get_if<WriteResult>(&stored)) {
                auto copies = copiesOfIndex.find(index);
                if (copies == copiesOfIndex.end()) {
                    copies = copiesOfIndex.emplace(index, shardCopiesOf(state, index)).first;
                }
                appendBulkItem(items, kind, *result, copies->second);
                continue;
            }
            errors = true;
            appendFailedItem(items, kind, index, id, std::get<Failure>(stored));
            continue;
        }
        Outcome<Written> outcome = Failure{};
        if (index.empty()) {
            outcome = Failure{400, validationFailed({"index is missing"})};
        } else if (kind == "delete" || kind == "update") {
            if (!id) {
                outcome = Failure{400, validationFailed({"id is missing"})};
            } else if (kind == "delete") {
                outcome = deleteOne(state, index, *id);
            } else {
                outcome = updateOne(state, index, *id, source);
            }
        } else {
            outcome = indexOne(state, index, id, source, kind == "create");
        }
        if (const auto* failure = std::get_if<Failure>(&outcome)) {
            errors = true;
            appendFailedItem(items, kind, index, id, *failure);
            continue;
        }
        const auto& written = std::get<Written>(outcome);
        Json item = written.body;
        item["status"] = written.status;
        errors = errors || written.status >= 400;
        items += dumpJson(Json{{kind, item}});
    }
    std::string reply = "{\"took\":" + std::to_string(millisSince(start)) +
                        ",\"errors\":" + (errors ? "true" : "false") + ",\"items\":[";
    reply += items;
    reply += "]}";
    return rawJsonReply(200, std::move(reply));
}

}  // namespace

void addDocumentRoutes(Router& router, ClusterState& state) {
    auto handle = [&state](Reply (*handler)(ClusterState&, const Call&)) {
        return [&state, handler](const Call& call) { return handler(state, call); };
    };
    router.add("POST", "{index}/_doc", handle(addDocument));
    router.add("PUT,POST", "{index}/_doc/{id}", handle(putDocument));
    router.add("PUT,POST", "{index}/_create/{id}", handle(putDocument));
    router.add("GET", "{index}/_doc/{id}", handle(getDocument));
    router.add("GET", "{index}/_source/{id}", handle(getDocument));
    router.add("DELETE", "{index}/_doc/{id}", handle(deleteDocument));
    router.add("POST", "{index}/_update/{id}", handle(updateDocument));
    router.add("PUT,POST", "_bulk", handle(bulk));
    router.add("PUT,POST", "{index}/_bulk", handle(bulk));
}

}  // namespace fakecluster
