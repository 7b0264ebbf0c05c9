#pragma once
// The demo GraphQL API's executor, shared by the HTTP endpoint and the WebSocket
// sessions: the request check, the execution of queries and mutations with the
// introspection fields, field arguments with the schema's defaults, and the shaping of
// values by selection sets, fragments and the `skip` and `include` directives. Every
// function is synchronous; the only wait is for the to-do list's lock.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/protocols/graphql/document/document.h"
#include "core/protocols/graphql/schema/graphql_schema.h"

namespace corvanite {

//! A checked request, ready to run.
struct DemoGraphqlOperation {
  GraphqlDocument document;
  nlohmann::ordered_json variables = nlohmann::ordered_json::object();  //!< always an object
  std::size_t operation = 0;  //!< index among the document's operations (fragments not counted)
};

//! What running one operation needs besides its selections.
struct DemoGraphqlContext {
  std::map<std::string, const GraphqlFragment*, std::less<>> fragments;  //!< into the operation's document
  nlohmann::ordered_json variables = nlohmann::ordered_json::object();
  const GraphqlSchema* schema = nullptr;
};

//! Checks a request against the demo schema and picks its operation; or the error
//! response ({"errors": [...]}, no `data`). `variables` is JSON null when there are none.
std::expected<DemoGraphqlOperation, nlohmann::ordered_json> demo_graphql_execute(
    std::string_view query, const nlohmann::ordered_json& variables, std::optional<std::string_view> operation_name);

//! The selected operation of a checked request.
const GraphqlOperation& demo_selected_operation(const DemoGraphqlOperation& prepared);

//! The response object of a query or mutation ({"data": …[, "errors": …]}); a
//! subscription gives the error response that points to the WebSocket endpoint.
nlohmann::ordered_json demo_graphql_resolve(const DemoGraphqlOperation& prepared);

//! The fragments, variables and schema of a checked request; it refers into `prepared`.
DemoGraphqlContext demo_graphql_context(const DemoGraphqlOperation& prepared);

//! The fields a selection set selects at the root, in document order: fragments expanded
//! whatever their type conditions, fields that `skip`/`include` leave out dropped.
std::vector<const GraphqlSelection*> demo_root_fields(const DemoGraphqlContext& context,
                                                      const std::vector<GraphqlSelection>& selections);

//! The field's arguments as written (variables resolved), then the defaults that
//! `parent_type`.`field` declares for arguments that are absent or null.
nlohmann::ordered_json demo_field_arguments(std::string_view parent_type, const GraphqlSelection& field,
                                            const DemoGraphqlContext& context);

//! The value shaped by the selection set; `type_name` is the value's type when it carries
//! no `__typename` of its own.
nlohmann::ordered_json demo_project_value(const DemoGraphqlContext& context, const nlohmann::ordered_json& value,
                                          const std::vector<GraphqlSelection>& selections,
                                          std::string_view type_name);

}  // namespace corvanite
