#pragma once

#include "ClusterState.h"
#include "Router.h"

namespace fakecluster {

void addClusterRoutes(Router& router, ClusterState& state);
void addIndexRoutes(Router& router, ClusterState& state);
void addAliasRoutes(Router& router, ClusterState& state);
void addDocumentRoutes(Router& router, ClusterState& state);
void addSearchRoutes(Router& router, ClusterState& state);
void addCatRoutes(Router& router, ClusterState& state);
void addTaskRoutes(Router& router, ClusterState& state);

// Index expression of a path, resolved; an empty expression means every index.
Outcome<std::vector<std::string>> resolveIndexes(const ClusterState& state, const Call& call,
                                                 const ResolveOptions& defaults);
// The body as a JSON object; an empty body gives the empty object.
Outcome<Json> bodyObject(const Call& call, bool required);

}  // namespace fakecluster
