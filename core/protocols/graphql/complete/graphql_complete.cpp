#include "core/protocols/graphql/complete/graphql_complete.h"

#include "core/protocols/graphql/complete/complete_graphql.h"

namespace corvanite {

Result<GraphqlCompletions> graphql_complete(std::string schema_key, std::string query, std::uint32_t offset,
                                            const GraphqlSchemaCache& schemas) {
  // The handle keeps the schema alive while a newer fetch replaces it in the cache.
  std::shared_ptr<const GraphqlSchema> schema = schemas.get(schema_key);
  if (!schema) return make_error(CoreErrorKind::NotFound, "The schema is not loaded; click Fetch Schema");
  return complete_graphql(*schema, query, offset);
}

}  // namespace corvanite
