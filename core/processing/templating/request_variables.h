#pragma once
// The `request.*` block of the variables a served answer is rendered with: the mock
// servers' responses and the webhook receiver's answers list the same request facts, in
// the same order, beside a pair of their own (route or inbox).

#include <span>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/models/rows.h"
#include "core/storage/variable_scopes.h"

namespace corvanite {

//! What the block is made of. The views refer to the request's own storage, which
//! outlives the list's building.
struct RequestTemplateFacts {
  std::string_view id;
  std::string_view method;     //!< as received
  std::string_view path;       //!< without the query
  std::string_view url;        //!< "http://" + host + path and query
  std::string_view query;      //!< the raw text after "?"
  std::string_view client_ip;  //!< without the port
  //! The server's own pair after `request.ip`: ("route", id, name) gives route.id and
  //! route.name.
  std::string_view owner;
  std::string_view owner_id;
  std::string_view owner_name;
  std::string_view body;  //!< the raw bytes; `request.body` holds its first `body_bytes`
  std::size_t body_bytes = 0;
  //! Named parts of the path, each as request.path.<name> and request.params.<name>.
  std::span<const std::pair<std::string, std::string>> path_parameters;
  std::span<const KeyValueRow> query_rows;   //!< the query decoded as a form, in order
  std::span<const KeyValueRow> header_rows;  //!< in the order received
  const nlohmann::ordered_json* json_body = nullptr;  //!< when the body was parsed as JSON
  //! The texts the pairs will be looked up from by name (a template's lookup): a pair
  //! whose name, trimmed of white space, none of them holds is left out, as no lookup
  //! could read it. Empty: every pair.
  std::span<const std::string_view> read_from;
};

//! Appends, in this order (a later pair of one name wins): request.id, .method, .path,
//! .url, .query, .ip, <owner>.id, <owner>.name, request.body (valid UTF-8, invalid
//! sequences replaced); request.path.<name> and request.params.<name> per path part;
//! request.query.<key> per query row; request.header.<lower-case name> per header row;
//! then request.json flattened (flatten_json_vars).
void append_request_template_variables(const RequestTemplateFacts& facts, VariablePairs& out);

//! Whether a served answer holds a template (a "{{" in its body or in an enabled header
//! value) whose text also holds `part` ("" for any template): an answer without one is
//! rendered without reading any variable.
bool answer_holds_template(std::string_view body, std::span<const KeyValueRow> headers, std::string_view part = {});

}  // namespace corvanite
