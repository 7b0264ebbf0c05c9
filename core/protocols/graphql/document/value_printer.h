#pragma once
#include <string>

#include "core/protocols/graphql/document/document.h"

namespace corvanite {

//! A value as one-line GraphQL literal text: numbers as written, strings quoted with
//! escapes (block strings too), `$name`, enum values bare, `[1, 2]`, `{first: 10}`.
std::string print_graphql_value(const GraphqlValue& value);
//! A text as a quoted GraphQL string: `"` and `\` escaped, control characters as \n, \t...
//! or \uXXXX.
std::string print_graphql_string(std::string_view text);

}  // namespace corvanite
