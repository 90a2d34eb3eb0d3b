#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ErrorDocs.h"
#include "IndexStore.h"
#include "Json.h"

namespace fakecluster {

// A compiled query clause, evaluated against one parsed source. Scores are not computed: every hit
// scores 1.0.
class Query {
public:
    virtual ~Query() = default;
    virtual bool matches(const nlohmann::json& source, std::string_view id, const Json& mappings) const = 0;
};

struct CompiledQuery {
    std::unique_ptr<Query> root;  // null: every document
    bool matchAll() const { return root == nullptr; }
    bool matches(const Document& doc, const Json& mappings) const;
};

// `body` is the request text, used only to point at the offending clause in an error.
Outcome<CompiledQuery> compileQuery(const Json& clause, std::string_view body);
Outcome<CompiledQuery> compileQueryString(const std::string& text, const std::vector<std::string>& fields);

// Values at a dotted path; arrays are flattened, keys that themselves contain dots are found too.
void collectValues(const nlohmann::json& node, std::string_view path,
                   std::vector<const nlohmann::json*>& out);
std::vector<std::string> analyze(std::string_view text);

}  // namespace fakecluster
