#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "backend/apispec/BodyCursor.h"

namespace varnel::apispec {

// Walks a body's type tree (the data file's references and `types`) along the keys around the
// cursor and lists the keys or values valid there. Recursive types are followed by name only
// as far as the typed text goes.
class BodyCompletion {
public:
    explicit BodyCompletion(const nlohmann::json& types) : types_(types) {}

    // Candidates as objects: keys {"text", "kind":"key", "valueType"}, values
    // {"text", "kind":"value", "valueType"}; those starting with the typed prefix, sorted.
    nlohmann::json complete(const nlohmann::json& bodyType, const BodyCursor& cursor) const;

private:
    using Refs = std::vector<const nlohmann::json*>;
    using Values = std::map<std::string, std::string>;

    void leaves(const nlohmann::json& ref, const Values& values, Refs& out, int depth) const;
    Refs leavesOf(const Refs& refs, const Values& values) const;
    Refs member(const Refs& refs, const std::string& key, const Values& values) const;
    Refs element(const Refs& refs, const Values& values) const;
    std::string valueType(const nlohmann::json& ref) const;
    bool tagMatches(const nlohmann::json& member, const std::string& tag, const std::string& value) const;

    const nlohmann::json& types_;
};

}  // namespace varnel::apispec
