#pragma once
// Validation of a GraphQL request tab's two editors, the query document and the Variables
// JSON, with a schema or without one. It never fails: every problem is a diagnostic.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/protocols/graphql/schema/graphql_schema.h"
#include "core/protocols/graphql/validate/validation_records.h"

namespace corvanite {

//! Checks the document (syntax, and with a schema its fields, arguments and types) and the
//! Variables JSON against the operation a send would run: the one named `operation_name`,
//! or the only one.
GraphqlValidation validate_operation(const GraphqlSchema* schema, std::string_view query, std::string_view variables,
                                     std::string_view operation_name);

//! The errors (warnings left out) as GraphQL error objects: {"message", "locations": [{"line",
//! "column"}]}.
nlohmann::ordered_json graphql_error_object(const std::vector<GraphqlDiagnostic>& diagnostics);

}  // namespace corvanite
