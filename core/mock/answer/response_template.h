#pragma once
// Mock responses as templates: every header value and the body of the chosen response is
// rendered per request against the response variable list, the ordered (name, value)
// pairs of the request, the route, the route script's `vars` and the shared state
// (`{{request.path.id}}`, `{{request.query.page}}`, `{{request.json.user.name}}`,
// `{{vars.x}}`, `{{state.cart}}`), beside the dynamic values (`{{$uuid}}`).
//
// Values of the list are inserted as they are: a "{{" in a client's header, query or body
// (or in vars and state copied from them) stays text, so that outside data never reaches
// the dynamic values or the expression evaluator. Templates written in the response itself
// resolve in full.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/mock/routes/route_match.h"
#include "core/models/rows.h"
#include "core/storage/variable_scopes.h"

namespace corvanite {

//! `request.body` holds at most this much of the body.
inline constexpr std::size_t kMockTemplateBodyBytes = 1u << 20;

//! What the response variable list of one answered request is made of. The views refer to
//! the request's own storage, which outlives the list's building.
struct MockResponseVariableSources {
  std::string_view request_id;  //!< new_mock_request_id()
  std::string_view method;      //!< as received
  std::string_view path;        //!< of the request target, without the query
  std::string_view url;         //!< "http://" + Host (or 127.0.0.1:<port>) + the path and query
  std::string_view query;       //!< the raw text after "?"
  std::string_view client_ip;   //!< without the port
  std::string_view route_id;
  std::string_view route_name;
  std::string_view body;  //!< the raw bytes
  const MockPathParameters* path_parameters = nullptr;
  std::span<const KeyValueRow> query_rows;   //!< the query decoded as a form, in order
  std::span<const KeyValueRow> header_rows;  //!< in the order received
  const nlohmann::ordered_json* json_body = nullptr;    //!< when the body was parsed as JSON
  const nlohmann::ordered_json* script_vars = nullptr;  //!< an object in creation order; null when no script ran
  const nlohmann::ordered_json* state = nullptr;        //!< a state snapshot; null when it was not copied
  //! The texts rendered with the list (RequestTemplateFacts::read_from); empty: all pairs.
  std::span<const std::string_view> read_from;
};

//! "mk-" and the 32 hexadecimal digits of a new random UUID: one request's id.
std::string new_mock_request_id();

//! The response variable list, in its fixed order (a later pair of the same name wins):
//! request.id, .method, .path, .url, .query, .ip, route.id, route.name, request.body;
//! request.path.<name> and request.params.<name> per path variable; request.query.<key>
//! per query row; request.header.<lower-case name> per header row; then request.json,
//! vars.<name> and state.<key>, each flattened (flatten_json_vars).
VariablePairs mock_response_variables(const MockResponseVariableSources& sources);

//! The text with its templates replaced; returned unchanged when it holds no "{{". Names
//! of the `request.`, `vars.` and `state.` families without a value render as empty text;
//! other unknown names stay as written. Never fails.
std::string render_mock_template(const VariablePairs& variables, std::string_view text);

}  // namespace corvanite
