#pragma once
// The GraphQL schemas the engine has loaded, kept for validation and completion: at most
// 16, found by the key that the GraphQL client hands out with a loaded schema, the one
// stored longest ago forgotten first however often it was read.

#include "core/util/newest_first_cache.h"

namespace corvanite {

struct GraphqlSchema;

class GraphqlSchemaCache : public NewestFirstCache<GraphqlSchema> {};

}  // namespace corvanite
