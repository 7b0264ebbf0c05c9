#pragma once
// The one way into the GraphQL parser for the text of a query editor: placeholders masked,
// failures turned into a message and a position, and the operations listed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocols/graphql/document/document.h"
#include "core/protocols/graphql/document/type_ref_text.h"

namespace corvanite {

struct GraphqlParseError {
  std::string message;
  std::optional<GraphqlPosition> position;
  bool operator==(const GraphqlParseError&) const = default;
};

struct GraphqlVariableInfo {
  std::string name;  //!< without the dollar sign
  std::string type;  //!< type reference text
  bool required = false;  //!< non-null and without a default
  std::optional<std::string> default_value;  //!< GraphQL literal text
  bool operator==(const GraphqlVariableInfo&) const = default;
};

struct GraphqlOperationInfo {
  std::optional<std::string> name;  //!< absent for an anonymous operation
  GraphqlOperationKind kind = GraphqlOperationKind::Query;
  std::uint32_t line = 1;  //!< the keyword's, or the shorthand brace's
  std::vector<GraphqlVariableInfo> variables;
  bool operator==(const GraphqlOperationInfo&) const = default;
};

//! Masks the placeholders and parses an executable document, counting from line 1, column 1.
std::expected<GraphqlDocument, GraphqlParseError> parse_graphql_document(std::string_view text);

//! The operations in document order, fragments left out.
std::vector<GraphqlOperationInfo> list_graphql_operations(const GraphqlDocument& document);

//! A failure text ("query parse error: Parse error at 1:3\nUnexpected ...\nExpected ...") as
//! a message: the lines after the first joined with "; ", or the whole text trimmed when
//! fewer than two non-empty lines remain.
std::string summarize_parse_error(std::string_view failure);
//! The "L:C" after the first " at " of a failure text, when both read as 32-bit numbers.
std::optional<GraphqlPosition> parse_error_position(std::string_view failure);

}  // namespace corvanite
