/*
 * Fetches the cached schema for a key, if one is given, and passes it with the operation to
 * validate_operation.
 */
#include "core/protocols/graphql/validate/graphql_validate.h"

#include "core/protocols/graphql/validate/validate_operation.h"

namespace corvanite {

Result<GraphqlValidation> graphql_validate(const GraphqlSchemaCache& schemas, std::optional<std::string> schema_key,
                                           std::string query, std::string variables, std::string operation_name) {
  // Owns the schema during the call, which gets a raw pointer; null without a key.
  std::shared_ptr<const GraphqlSchema> schema;
  if (schema_key) schema = schemas.get(*schema_key);
  return validate_operation(schema.get(), query, variables, operation_name);
}

}  // namespace corvanite
