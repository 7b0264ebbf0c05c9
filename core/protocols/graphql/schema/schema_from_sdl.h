#pragma once
#include <string_view>

#include "core/error.h"
#include "core/protocols/graphql/schema/graphql_schema.h"

namespace corvanite {

//! The eight introspection types, one definition a line, appended to SDL that lacks them.
extern const std::string_view kIntrospectionTypesSdl;

//! A schema from SDL text, leniently: any text the schema grammar accepts, with a query root
//! (named by a `schema` definition or a type called `Query`). Built-in scalars, `include` and
//! `skip` and the introspection types are added where missing. InvalidConfig on a syntax
//! error ("Schema SDL syntax error at line L, column C: ...") or without a query root.
Result<GraphqlSchema> build_schema_from_sdl(std::string_view sdl);

}  // namespace corvanite
