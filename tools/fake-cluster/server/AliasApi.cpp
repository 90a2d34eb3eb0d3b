#include <algorithm>

#include "Routes.h"
#include "TextLists.h"

namespace fakecluster {

namespace {

// The cluster reports a single routing as both the index and the search routing.
Json aliasProperties(const Json& spec) {
    Json out = Json::object();
    if (!spec.is_object()) {
        return out;
    }
    for (const auto& [key, value] : spec.items()) {
        if (key == "routing") {
            out["index_routing"] = scalarText(value);
            out["search_routing"] = scalarText(value);
        } else if (key == "filter" || key == "index_routing" || key == "search_routing" ||
                   key == "is_write_index" || key == "is_hidden") {
            out[key] = value;
        }
    }
    return out;
}

Failure aliasesMissing(const std::string& names) {
    EsError error{"aliases_not_found_exception", "aliases [" + names + "] missing"};
    error.extra["resource.type"] = "aliases";
    error.extra["resource.id"] = names;
    return Failure{404, error};
}

Reply getAliases(ClusterState& state, const Call& call) {
    ResolveOptions options;
    options.expand = Expand::All;
    auto names = resolveIndexes(state, call, options);
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    const auto indexes = state.indexes.summaries(std::get<std::vector<std::string>>(names));
    const auto requested = call.param("name");
    if (!requested) {
        Json doc = Json::object();
        for (const auto& index : indexes) {
            doc[index.name] = {{"aliases", index.aliases}};
        }
        return jsonReply(200, doc);
    }
    const auto patterns = splitCommaList(*requested);
    Json doc = Json::object();
    std::vector<std::string> missing;
    for (const auto& pattern : patterns) {
        bool found = pattern == "_all" || pattern == "*";
        for (const auto& index : indexes) {
            for (const auto& [alias, properties] : index.aliases.items()) {
                found = found || globMatch(pattern, alias);
            }
        }
        if (!found && pattern.find('*') == std::string::npos) {
            missing.push_back(pattern);
        }
    }
    for (const auto& index : indexes) {
        Json matched = Json::object();
        for (const auto& [alias, properties] : index.aliases.items()) {
            const std::string& name = alias;
            if (std::any_of(patterns.begin(), patterns.end(),
                            [&](const std::string& p) { return p == "_all" || globMatch(p, name); })) {
                matched[alias] = properties;
            }
        }
        if (!matched.empty()) {
            doc[index.name] = {{"aliases", matched}};
        }
    }
    if (missing.empty()) {
        return jsonReply(200, doc);
    }
    std::string list;
    for (const auto& name : missing) {
        list += (list.empty() ? "" : ",") + name;
    }
    // Found aliases still come back, beside the error, as the cluster answers a partly missing list.
    Json reply = Json::object();
    reply["error"] = "alias [" + list + "] missing";
    reply["status"] = 404;
    for (const auto& [key, value] : doc.items()) {
        reply[key] = value;
    }
    return jsonReply(404, reply);
}

Reply putAlias(ClusterState& state, const Call& call) {
    auto body = bodyObject(call, false);
    if (auto* failure = std::get_if<Failure>(&body)) {
        return failureReply(*failure);
    }
    auto names = resolveIndexes(state, call, ResolveOptions{});
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    if (auto failure =
            state.indexes.putAlias(std::get<std::vector<std::string>>(names), call.paramOr("name", ""),
                                   aliasProperties(std::get<Json>(body)))) {
        return failureReply(*failure);
    }
    return jsonReply(200, Json{{"acknowledged", true}});
}

Reply deleteAlias(ClusterState& state, const Call& call) {
    ResolveOptions options;
    options.expand = Expand::All;
    auto names = resolveIndexes(state, call, options);
    if (auto* failure = std::get_if<Failure>(&names)) {
        return failureReply(*failure);
    }
    const std::string alias = call.paramOr("name", "");
    std::size_t removed = 0;
    for (const auto& pattern : splitCommaList(alias)) {
        removed += state.indexes.removeAlias(std::get<std::vector<std::string>>(names), pattern);
    }
    if (removed == 0) {
        return failureReply(aliasesMissing(alias));
    }
    return jsonReply(200, Json{{"acknowledged", true}});
}

std::vector<std::string> listMember(const Json& action, const char* single, const char* plural) {
    std::vector<std::string> out;
    if (action.contains(single)) {
        out.push_back(scalarText(action[single]));
    }
    if (action.contains(plural) && action[plural].is_array()) {
        for (const auto& value : action[plural]) {
            out.push_back(scalarText(value));
        }
    }
    return out;
}

Reply updateAliases(ClusterState& state, const Call& call) {
    auto body = bodyObject(call, true);
    if (auto* failure = std::get_if<Failure>(&body)) {
        return failureReply(*failure);
    }
    const Json& doc = std::get<Json>(body);
    if (!doc.contains("actions") || !doc["actions"].is_array() || doc["actions"].empty()) {
        return failureReply(Failure{400, validationFailed({"no action specified"})});
    }
    for (const auto& entry : doc["actions"]) {
        if (!entry.is_object() || entry.size() != 1 || !entry.begin().value().is_object()) {
            return failureReply(Failure{400, parseException("[aliases] failed to parse field [actions]")});
        }
        const std::string kind = entry.begin().key();
        const Json& action = entry.begin().value();
        std::vector<std::string> indexes;
        for (const auto& expression : listMember(action, "index", "indices")) {
            auto resolved = state.indexes.resolve(expression, ResolveOptions{});
            if (auto* failure = std::get_if<Failure>(&resolved)) {
                return failureReply(*failure);
            }
            for (const auto& name : std::get<std::vector<std::string>>(resolved)) {
                indexes.push_back(name);
            }
        }
        if (indexes.empty()) {
            return failureReply(Failure{400, validationFailed({"One of [index] or [indices] is required"})});
        }
        if (kind == "remove_index") {
            if (auto failure = state.indexes.remove(indexes)) {
                return failureReply(*failure);
            }
            continue;
        }
        const auto aliases = listMember(action, "alias", "aliases");
        if (aliases.empty()) {
            return failureReply(Failure{400, validationFailed({"One of [alias] or [aliases] is required"})});
        }
        for (const auto& alias : aliases) {
            if (kind == "add") {
                if (auto failure = state.indexes.putAlias(indexes, alias, aliasProperties(action))) {
                    return failureReply(*failure);
                }
            } else if (kind == "remove") {
                if (state.indexes.removeAlias(indexes, alias) == 0 &&
                    !(action.contains("must_exist") && action["must_exist"] == false)) {
                    return failureReply(aliasesMissing(alias));
                }
            } else {
                return failureReply(Failure{400, illegalArgument("Unsupported action [" + kind + "]")});
            }
        }
    }
    return jsonReply(200, Json{{"acknowledged", true}});
}

}  // namespace

void addAliasRoutes(Router& router, ClusterState& state) {
    auto handle = [&state](Reply (*handler)(ClusterState&, const Call&)) {
        return [&state, handler](const Call& call) { return handler(state, call); };
    };
    for (const char* word : {"_alias", "_aliases"}) {
        const std::string w = word;
        router.add("GET", w, handle(getAliases));
        router.add("GET", "{index}/" + w, handle(getAliases));
        router.add("GET", w + "/{name}", handle(getAliases));
        router.add("GET", "{index}/" + w + "/{name}", handle(getAliases));
        router.add("PUT,POST", "{index}/" + w + "/{name}", handle(putAlias));
        router.add("DELETE", "{index}/" + w + "/{name}", handle(deleteAlias));
    }
    router.add("POST", "_aliases", handle(updateAliases));
}

}  // namespace fakecluster
