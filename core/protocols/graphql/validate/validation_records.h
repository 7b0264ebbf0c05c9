#pragma once
// What a validation run of a GraphQL document and its Variables JSON returns: the problems
// of both editors, the operations of the document and the one a send would run.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocols/graphql/document/graphql_document.h"
#include "core/reader/type_tags.h"

namespace corvanite {

enum class GraphqlSeverity : std::uint8_t { Error, Warning };
inline constexpr std::array<std::string_view, 2> kGraphqlSeverityNames{"error", "warning"};
constexpr reader::EnumSpec describe_enum(reader::tag<GraphqlSeverity>) {
  return {"GraphqlSeverity", kGraphqlSeverityNames};
}

enum class GraphqlDiagnosticTarget : std::uint8_t { Query, Variables };
inline constexpr std::array<std::string_view, 2> kGraphqlDiagnosticTargetNames{"query", "variables"};
constexpr reader::EnumSpec describe_enum(reader::tag<GraphqlDiagnosticTarget>) {
  return {"GraphqlDiagnosticTarget", kGraphqlDiagnosticTargetNames, "Which editor a diagnostic belongs to."};
}

//! One problem: `line` and `column` count characters from 1 (a tab is one); `from` and `to`
//! are UTF-16 offsets into the editor's text.
struct GraphqlDiagnostic {
  std::string message;
  GraphqlSeverity severity = GraphqlSeverity::Error;
  GraphqlDiagnosticTarget target = GraphqlDiagnosticTarget::Query;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  bool operator==(const GraphqlDiagnostic&) const = default;
};

struct GraphqlValidation {
  std::vector<GraphqlDiagnostic> diagnostics;
  std::vector<GraphqlOperationInfo> operations;
  std::optional<std::uint32_t> selected;
  bool syntax_ok = false;
  bool schema_checked = false;
  std::uint32_t error_count = 0;
  std::uint32_t warning_count = 0;
};

CORV_DECLARE_RECORD(GraphqlDiagnostic);
CORV_DECLARE_RECORD(GraphqlVariableInfo);
CORV_DECLARE_RECORD(GraphqlOperationInfo);
CORV_DECLARE_RECORD(GraphqlValidation);

}  // namespace corvanite
