/*
 * Builds the answer to one captured request in three steps that a caller runs in order. The
 * request's facts become a list of variables, the list becomes a template context, and the
 * template's rows and body are rendered against that context. The rendering works on copies and
 * leaves the stored template as it was. A rendered row too long to send turns the answer into a
 * 500, which passes through the same CORS and hit-id steps as a normal one.
 */
#include "core/webhook/response_template.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/processing/templating/json_vars.h"
#include "core/servers/http1/field_bound_parser.h"
#include "core/processing/templating/request_variables.h"
#include "core/util/json_depth.h"
#include "core/util/text.h"
#include "core/capture/query_rows.h"
#include "core/webhook/capture.h"

namespace corvanite {

namespace {

//! Only printable ASCII (space through tilde) and tabs: what may be echoed into an answer row.
bool is_printable_header_text(std::string_view text) {
  // Line breaks fail the test, so an echoed request value cannot start a further header row in the
  // answer. Bytes from 0x80 up fail whether char is signed or not: they are either negative or
  // above the tilde.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

//! The first value of the request header `name` when it is printable, else "*".
std::string echoed_or_wildcard(std::span<const KeyValueRow> request_headers, std::string_view name) {
  // Only the first row of that name counts: if its value is not printable the answer is "*", even
  // when a later row would do.
  const auto found = std::find_if(request_headers.begin(), request_headers.end(),
                                  [name](const KeyValueRow& row) { return equal_ignoring_ascii_case(row.key, name); });
  if (found == request_headers.end() || !is_printable_header_text(found->value)) return "*";
  return found->value;
}

KeyValueRow answer_row(std::string_view key, std::string value) {
  return KeyValueRow{"", std::string(key), std::move(value), "", true};
}

std::string render_webhook_text(TemplateContext& context, std::string_view text) {
  // Text without an opening "{{" has nothing to resolve and is copied as it is, without a run of
  // the template engine.
  if (text.find("{{") == std::string_view::npos) return std::string(text);
  std::vector<std::string> unresolved;  // unresolved names stay as written; the list is not shown
  return resolve_template(context, text, unresolved);
}

//! The text of the 500 sent instead of rows that go out with a field longer than a head
//! may carry; none when every row fits.
std::optional<std::string> overlong_row_text(std::span<const KeyValueRow> rows) {
  for (const auto& row : rows) {
    // Rows that would not be sent anyway are passed over, so an overlong value in one of them does
    // not cost the sender its real answer.
    if (is_sendable_answer_row(row) && !answer_field_fits(row.key, row.value)) {
      return answer_field_too_large_text(row.key);
    }
  }
  return std::nullopt;
}

}  // namespace

VariablePairs webhook_template_variables(const WebhookRequestFacts& facts) {
  const std::vector<KeyValueRow> query_rows = query_to_key_value_rows(facts.query);
  // Declared out here because the facts below take a pointer to it; inside the `if` it would be
  // gone by the time the variables are built. It stays empty when no template needs it, the body
  // is not JSON or the parse fails, and the request.json variables are then absent.
  std::optional<nlohmann::ordered_json> json_body;
  if (facts.with_json_body && facts.body_kind == WebhookBodyKind::Json) {
    // A body nested deeper than the bound is text: the template variables copy and write
    // their values one call frame per level.
    if (auto parsed = parse_json_bounded<nlohmann::ordered_json>(facts.body)) json_body = std::move(*parsed);
  }
  VariablePairs out;
  append_request_template_variables(RequestTemplateFacts{.id = facts.hit_id,
                                                         .method = facts.method,
                                                         .path = facts.sub_path,
                                                         .url = facts.url,
                                                         .query = facts.query,
                                                         .client_ip = facts.client_ip,
                                                         .owner = "inbox",
                                                         .owner_id = facts.inbox_id,
                                                         .owner_name = facts.inbox_name,
                                                         .body = facts.body,
                                                         .body_bytes = kWebhookTemplateBodyBytes,
                                                         .path_parameters = {},
                                                         .query_rows = query_rows,
                                                         .header_rows = facts.header_rows,
                                                         .json_body = json_body ? &*json_body : nullptr,
                                                         .read_from = {}},
                                    out);
  return out;
}

TemplateContext webhook_template_context(const VariablePairs& variables) {
  VariableScope scope;
  scope.caller = variables;
  TemplateContext context = build_template_context(scope, {});
  context.literal_values = true;
  return context;
}

std::vector<KeyValueRow> render_template_headers(std::span<const KeyValueRow> rows, TemplateContext& context) {
  std::vector<KeyValueRow> rendered;
  // With room for the rows an answer adds (the CORS rows and the hit id), so that adding
  // them moves no row.
  rendered.reserve(rows.size() + 4);
  for (const auto& row : rows) {
    const std::string_view key = trim_unicode_whitespace(row.key);
    // Tested before rendering, so a disabled row's value is not resolved at all.
    if (!row.enabled || key.empty()) continue;
    rendered.push_back(answer_row(key, render_webhook_text(context, row.value)));
  }
  return rendered;
}

RenderedResponse render_webhook_response(const WebhookResponseTemplate& response, TemplateContext& context,
                                         std::span<const KeyValueRow> request_headers, std::string_view hit_id) {
  RenderedResponse rendered;
  // Repeats the bounds of validate_response_template because a stored template is read without
  // that check: a status of 42 is answered as 200.
  rendered.status = response.status >= 100 && response.status <= 999 ? response.status : 200;
  rendered.headers = render_template_headers(response.headers, context);
  // Measured after rendering, since a short template value such as `{{request.body}}` can grow to
  // as much as 1 MiB. The check comes before the CORS rows are added and covers the template's own
  // rows.
  std::optional<std::string> refusal = overlong_row_text(rendered.headers);
  if (refusal) {
    rendered.status = 500;
    // Replaces the whole list, so the rows that did fit are dropped as well. The CORS rows are
    // still added below, which lets a page in a browser read the error text.
    rendered.headers = {answer_row("Content-Type", "text/plain; charset=utf-8")};
  }
  if (response.cors) {
    const auto add_unless_present = [&rendered](std::string_view name, std::string value) {
      // A row that the template sets itself wins over the computed one. Without this test the
      // answer would carry two Access-Control-Allow-Origin rows, which browsers reject.
      if (!has_header_row(rendered.headers, name)) rendered.headers.push_back(answer_row(name, std::move(value)));
    };
    add_unless_present("Access-Control-Allow-Origin", echoed_or_wildcard(request_headers, "origin"));
    add_unless_present("Access-Control-Allow-Methods", std::string(kCorsAllowedMethods));
    add_unless_present("Access-Control-Allow-Headers",
                       echoed_or_wildcard(request_headers, "access-control-request-headers"));
  }
  // Added whether or not the template has a row of this name, and outside the CORS branch, so a
  // 500 can also be traced to its hit.
  rendered.headers.push_back(answer_row(kHitIdHeader, std::string(hit_id)));
  // On a refusal the body template is not rendered; the text naming the field takes its place.
  rendered.body = refusal ? std::move(*refusal) : render_webhook_text(context, response.body);
  // The delay is capped and handed back, not waited for here. A stored 90000 becomes 60000, and a
  // 500 keeps the template's delay too.
  rendered.delay_ms = std::min(response.delay_ms, kMaxResponseDelayMs);
  return rendered;
}

}  // namespace corvanite
