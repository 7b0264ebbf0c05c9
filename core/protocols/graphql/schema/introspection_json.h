#pragma once
#include <nlohmann/json_fwd.hpp>

#include "core/protocols/graphql/schema/graphql_schema.h"

namespace corvanite {

//! The `__Schema` object of an introspection answer for the schema: every type, field,
//! argument, enum value (deprecated ones included) and directive, each object with its
//! `__typename`, members in the order GraphQL clients expect.
nlohmann::ordered_json introspection_json(const GraphqlSchema& schema);

}  // namespace corvanite
