#pragma once
#include <optional>
#include <string>

#include "core/error.h"
#include "core/protocols/live/graphql_schema_cache.h"
#include "core/protocols/graphql/validate/validation_records.h"

namespace corvanite {

//! Validates a document and its Variables JSON against the schema cached under
//! `schema_key`; without a key, or with one the cache no longer holds, syntax and the
//! document's own consistency only (`schema_checked` false). Problems are diagnostics.
Result<GraphqlValidation> graphql_validate(const GraphqlSchemaCache& schemas, std::optional<std::string> schema_key,
                                           std::string query, std::string variables, std::string operation_name);

}  // namespace corvanite
