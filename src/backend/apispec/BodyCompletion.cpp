#include "backend/apispec/BodyCompletion.h"

#include <algorithm>
#include <set>

namespace varnel::apispec {
namespace {

constexpr int kDepthLimit = 24;

bool isObjectLeaf(const nlohmann::json& leaf) {
    return leaf.is_object() && (leaf.contains("p") || leaf.contains("x") || leaf.contains("d"));
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

std::string scalarText(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

bool BodyCompletion::tagMatches(const nlohmann::json& member, const std::string& tag,
                                const std::string& value) const {
    Refs resolved;
    leaves(member, {}, resolved, 0);
    for (const nlohmann::json* leaf : resolved) {
        if (leaf->is_object() && leaf->contains("p")) {
            const auto& props = (*leaf)["p"];
            auto it = props.find(tag);
            if (it != props.end() && it->is_object() && it->contains("l") &&
                scalarText((*it)["l"]) == value) {
                return true;
            }
        }
    }
    return false;
}

// Names resolve to their entries and unions to their members; a union tagged by a key whose
// value the object already has narrows to the members of that tag.
void BodyCompletion::leaves(const nlohmann::json& ref, const Values& values, Refs& out, int depth) const {
    if (depth > kDepthLimit) {
        return;
    }
    if (ref.is_string()) {
        auto it = types_.find(ref.get<std::string>());
        if (it == types_.end()) {
            out.push_back(&ref);  // a scalar: string, number, boolean, null, any
            return;
        }
        leaves(*it, values, out, depth + 1);
        return;
    }
    if (!ref.is_object()) {
        return;
    }
    auto members = ref.find("u");
    if (members == ref.end() || !members->is_array()) {
        out.push_back(&ref);
        return;
    }
    Refs chosen;
    for (const auto& member : *members) {
        chosen.push_back(&member);
    }
    if (auto tag = ref.find("tag"); tag != ref.end() && tag->is_string()) {
        auto given = values.find(tag->get<std::string>());
        if (given != values.end()) {
            Refs narrowed;
            for (const nlohmann::json* member : chosen) {
                if (tagMatches(*member, tag->get<std::string>(), given->second)) {
                    narrowed.push_back(member);
                }
            }
            if (!narrowed.empty()) {
                chosen = std::move(narrowed);
            }
        }
    }
    for (const nlohmann::json* member : chosen) {
        leaves(*member, values, out, depth + 1);
    }
}

BodyCompletion::Refs BodyCompletion::leavesOf(const Refs& refs, const Values& values) const {
    Refs out;
    for (const nlohmann::json* ref : refs) {
        leaves(*ref, values, out, 0);
    }
    return out;
}

// Inside an object: arrays of objects count as objects, so `must` takes one query or several.
BodyCompletion::Refs BodyCompletion::member(const Refs& refs, const std::string& key,
                                            const Values& values) const {
    Refs out;
    for (const nlohmann::json* leaf : leavesOf(element(refs, values), values)) {
        if (!isObjectLeaf(*leaf)) {
            continue;
        }
        if (auto d = leaf->find("d"); d != leaf->end()) {
            out.push_back(&*d);
            continue;
        }
        if (auto p = leaf->find("p"); p != leaf->end()) {
            if (auto it = p->find(key); it != p->end()) {
                out.push_back(&*it);
                continue;
            }
        }
        if (auto x = leaf->find("x"); x != leaf->end()) {
            out.push_back(&*x);
        }
    }
    return out;
}

BodyCompletion::Refs BodyCompletion::element(const Refs& refs, const Values& values) const {
    Refs out;
    for (const nlohmann::json* leaf : leavesOf(refs, values)) {
        if (leaf->is_object() && leaf->contains("a")) {
            out.push_back(&(*leaf)["a"]);
        } else {
            out.push_back(leaf);
        }
    }
    return out;
}

std::string BodyCompletion::valueType(const nlohmann::json& ref) const {
    Refs resolved;
    leaves(ref, {}, resolved, 0);
    for (const nlohmann::json* leaf : resolved) {
        if (isObjectLeaf(*leaf)) {
            return "object";
        }
        if (leaf->is_object() && leaf->contains("a")) {
            return "array";
        }
        if (leaf->is_object() && leaf->contains("e")) {
            return "string";
        }
        if (leaf->is_object() && leaf->contains("l")) {
            const auto& literal = (*leaf)["l"];
            return literal.is_string() ? "string" : literal.is_boolean() ? "boolean" : "number";
        }
        if (leaf->is_string() && leaf->get<std::string>() != "null") {
            return leaf->get<std::string>();
        }
    }
    return "any";
}

nlohmann::json BodyCompletion::complete(const nlohmann::json& bodyType, const BodyCursor& cursor) const {
    nlohmann::json out = nlohmann::json::array();
    if (cursor.position == BodyCursor::Position::None || cursor.frames.empty() || bodyType.is_null()) {
        return out;
    }
    Refs refs{&bodyType};
    for (std::size_t i = 0; i + 1 < cursor.frames.size(); ++i) {
        const auto& frame = cursor.frames[i];
        refs = frame.array ? element(refs, {}) : member(refs, frame.key, frame.values);
        if (refs.empty()) {
            return out;
        }
    }
    const auto& innermost = cursor.frames.back();
    if (cursor.position == BodyCursor::Position::Key) {
        std::map<std::string, std::string> keys;
        for (const nlohmann::json* leaf : leavesOf(element(refs, innermost.values), innermost.values)) {
            if (auto p = leaf->find("p"); isObjectLeaf(*leaf) && p != leaf->end()) {
                for (const auto& [key, ref] : p->items()) {
                    if (startsWith(key, cursor.prefix) && keys.find(key) == keys.end()) {
                        keys.emplace(key, valueType(ref));
                    }
                }
            }
        }
        for (const auto& [key, type] : keys) {
            out.push_back({{"text", key}, {"kind", "key"}, {"valueType", type}});
        }
        return out;
    }
    const Refs values = innermost.array ? element(refs, {}) : member(refs, innermost.key, innermost.values);
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> options;
    auto add = [&](const std::string& text, const char* type) {
        if (startsWith(text, cursor.prefix) && seen.insert(text).second) {
            options.emplace_back(text, type);
        }
    };
    for (const nlohmann::json* leaf : leavesOf(element(values, {}), {})) {
        if (leaf->is_object() && leaf->contains("e") && (*leaf)["e"].is_array()) {
            for (const auto& value : (*leaf)["e"]) {
                add(scalarText(value), "string");
            }
        } else if (leaf->is_object() && leaf->contains("l")) {
            const auto& literal = (*leaf)["l"];
            add(scalarText(literal), literal.is_string()    ? "string"
                                     : literal.is_boolean() ? "boolean"
                                                            : "number");
        } else if (leaf->is_string() && leaf->get<std::string>() == "boolean") {
            add("true", "boolean");
            add("false", "boolean");
        }
    }
    std::sort(options.begin(), options.end());
    for (const auto& [text, type] : options) {
        out.push_back({{"text", text}, {"kind", "value"}, {"valueType", type}});
    }
    return out;
}

}  // namespace varnel::apispec
