#pragma once
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "core/protocols/graphql/schema/graphql_schema.h"

namespace corvanite {

//! A schema from a server's answer to the introspection query (`{"data": {"__schema": ...}}`
//! or the bare data object). Forgiving: malformed types, fields, arguments, enum values and
//! directives are passed over. InvalidConfig when the answer holds no schema object (with
//! the server's error messages when it gave any) or no usable type.
Result<GraphqlSchema> schema_from_introspection(nlohmann::json answer);

//! The string `message`s of an `errors` array's objects joined with "; "; nothing when the
//! value is no array.
std::optional<std::string> join_error_messages(const nlohmann::json* errors);

}  // namespace corvanite
