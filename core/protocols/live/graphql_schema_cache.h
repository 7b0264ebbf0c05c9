#pragma once
// The GraphQL schemas the engine has loaded, kept for validation and completion: at most
// 16 and at most kGraphqlSchemaCacheByteBudget bytes together, found by the key that the
// GraphQL client hands out with a loaded schema, the one stored longest ago forgotten first
// however often it was read.

#include <cstdint>

#include "core/util/newest_first_cache.h"

namespace corvanite {

struct GraphqlSchema;

//! What the kept schemas may hold together: 256 MiB. A schema of the largest public APIs
//! holds a few MiB; a cache of sixteen generated giants would otherwise hold gigabytes.
inline constexpr std::uint64_t kGraphqlSchemaCacheByteBudget = 256ull * 1024 * 1024;

class GraphqlSchemaCache : public NewestFirstCache<GraphqlSchema> {
 public:
  explicit GraphqlSchemaCache(std::uint64_t byte_budget = kGraphqlSchemaCacheByteBudget)
      : NewestFirstCache(byte_budget) {}
};

//! The bytes a schema holds in memory, as the cache counts it: its records and the text
//! of every name, type, description and default value.
std::uint64_t graphql_schema_bytes(const GraphqlSchema& schema);

}  // namespace corvanite
