#pragma once
// Recursive-descent parsers of GraphQL executable and schema documents. Every recursive step
// (selection sets, list and object values, list types) counts one level of nesting; more than
// kGraphqlMaxNesting levels is a syntax error, so hostile input cannot exhaust the stack.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/protocols/graphql/document/document.h"

namespace corvanite {

inline constexpr std::size_t kGraphqlMaxNesting = 50;

//! A syntax error: `report` is "Parse error at L:C" and then one or two lines naming what was
//! unexpected and what was expected.
struct GraphqlSyntaxError {
  std::string report;
  GraphqlPosition position;
};

//! Operations and fragments only; a type-system definition is a syntax error.
std::expected<GraphqlDocument, GraphqlSyntaxError> parse_executable_document(std::string_view text);
//! Type-system definitions and extensions only; an operation or fragment is a syntax error.
std::expected<GraphqlSchemaDocument, GraphqlSyntaxError> parse_schema_document(std::string_view text);
//! One value literal, the whole text (variables allowed); for tests and tools.
std::expected<GraphqlValue, GraphqlSyntaxError> parse_graphql_value(std::string_view text);

}  // namespace corvanite
