#include "core/protocols/graphql/validate/graphql_validate.h"

#include "core/protocols/graphql/validate/validate_operation.h"
#include "core/protocols/live/graphql_schema_cache.h"

namespace corvanite {

Result<GraphqlValidation> graphql_validate(const CoreEngine& engine, std::optional<std::string> schema_key,
                                           std::string query, std::string variables, std::string operation_name) {
  std::shared_ptr<const GraphqlSchema> schema;
  if (schema_key && engine.graphql_schemas) schema = engine.graphql_schemas->get(*schema_key);
  return validate_operation(schema.get(), query, variables, operation_name);
}

}  // namespace corvanite
