#pragma once
// The answer an inbox gives to one captured request: the template variables built from
// the request (`{{request.id}}`, `{{request.header.x-github-event}}`,
// `{{request.json.user.name}}`, ...), the template's header rows and body rendered
// against them, the CORS rows, the hit-id row, a status that can be sent and a capped
// delay.
//
// Webhook templates see only these variables and the dynamic values (`{{$uuid}}`): no
// environment, global or collection variable. Values are inserted as they are, so a
// "{{" that a sender put in its body, a header or the query stays text: `{{request.body}}`
// echoes what was sent, and outside data never reaches the dynamic values or expressions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/rows.h"
#include "core/processing/templating/template_context.h"
#include "core/storage/variable_scopes.h"
#include "core/capture/body_kind.h"
#include "core/webhook/records.h"

namespace corvanite {

//! `request.body` holds at most this many bytes of the body.
inline constexpr std::size_t kWebhookTemplateBodyBytes = 1'048'576;
//! The name of the row that carries the hit's id on every templated answer.
inline constexpr std::string_view kHitIdHeader = "X-Corvanite-Hit-Id";
//! The methods that the CORS rows allow.
inline constexpr std::string_view kCorsAllowedMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD";

//! What the variables of one captured request are made of. The views refer to the
//! capture's own storage, which outlives the building of the list.
struct WebhookRequestFacts {
  std::string_view hit_id;
  std::string_view method;      //!< as received
  std::string_view sub_path;    //!< after `/wh/<inbox-id>`; "/" when none
  std::string_view url;         //!< "http://" + host + path and query
  std::string_view query;       //!< the raw text after "?"
  std::string_view client_ip;   //!< without the port
  std::string_view inbox_id;
  std::string_view inbox_name;
  std::string_view body;        //!< the received bytes
  WebhookBodyKind body_kind = WebhookBodyKind::Empty;
  std::span<const KeyValueRow> header_rows;  //!< lower-case names, in the order received
  //! Whether a JSON body is parsed into request.json.*: off when no template names them.
  bool with_json_body = true;
};

struct RenderedResponse {
  std::uint16_t status = 200;
  std::vector<KeyValueRow> headers;  //!< in sending order; a name may repeat
  std::string body;
  std::uint32_t delay_ms = 0;  //!< at most kMaxResponseDelayMs
  bool operator==(const RenderedResponse&) const = default;
};

//! The variables in their fixed order (a later pair of one name wins): request.id,
//! .method, .path, .url, .query, .ip, inbox.id, inbox.name, request.body (its first MiB
//! as UTF-8, invalid sequences replaced); request.query.<key> per query row;
//! request.header.<lower-case name> per header row; then, for a `json` body that parses
//! whole, request.json flattened (flatten_json_vars). The JSON parse and the flattening
//! hold no stack frame per nesting level of the body.
VariablePairs webhook_template_variables(const WebhookRequestFacts& facts);

//! A context whose caller layer holds `variables` and whose other layers are empty, with
//! found values inserted as written.
TemplateContext webhook_template_context(const VariablePairs& variables);

//! The enabled rows with a non-blank key: the key trimmed (never templated), the value
//! rendered, `enabled` true, `id` and `description` empty; in order.
std::vector<KeyValueRow> render_template_headers(std::span<const KeyValueRow> rows, TemplateContext& context);

//! The answer: the template's status when within 100-999, else 200; the rendered rows;
//! with `cors` on, Access-Control-Allow-Origin (the request's `origin` when printable,
//! else "*"), -Methods and -Headers (the request's `access-control-request-headers` when
//! printable, else "*"), each only when no row so far has its name; the hit-id row last;
//! the rendered body; the delay capped at kMaxResponseDelayMs. Names that stay
//! unresolved stay as written. Rendered rows with a field longer than an answer's head
//! may carry (answer_field_fits) make it a 500 with a text naming the field as its body
//! and a plain-text Content-Type as its only row before the CORS and hit-id rows. Never
//! fails.
RenderedResponse render_webhook_response(const WebhookResponseTemplate& response, TemplateContext& context,
                                         std::span<const KeyValueRow> request_headers, std::string_view hit_id);

}  // namespace corvanite
