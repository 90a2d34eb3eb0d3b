#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Query.h"

// The clauses a compiled query is built from.
namespace fakecluster {

enum class MatchMode { Any, All, Phrase };

struct RangeBound {
    nlohmann::json value;
    bool inclusive = true;
};

struct BoolClauses {
    std::vector<std::unique_ptr<Query>> must;  // "filter" clauses join these: scores are not kept
    std::vector<std::unique_ptr<Query>> should;
    std::vector<std::unique_ptr<Query>> mustNot;
    std::size_t minimumShould = 0;
};

std::unique_ptr<Query> matchAllClause();
std::unique_ptr<Query> matchNoneClause();
std::unique_ptr<Query> termsClause(std::string field, std::vector<nlohmann::json> terms);
std::unique_ptr<Query> matchClause(std::vector<std::string> fields, std::string text, MatchMode mode);
std::unique_ptr<Query> idsClause(std::vector<std::string> ids);
std::unique_ptr<Query> rangeClause(std::string field, std::optional<RangeBound> lower,
                                   std::optional<RangeBound> upper);
// Only "*" is a wildcard; "?" has been turned into one.
std::unique_ptr<Query> patternClause(std::string field, std::string pattern, bool caseInsensitive);
std::unique_ptr<Query> existsClause(std::string field);
std::unique_ptr<Query> boolClause(BoolClauses clauses);

}  // namespace fakecluster
