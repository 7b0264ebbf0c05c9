/*
 * Builds the name and value pairs that a mock response's templates can use, and renders a text
 * with them. The pairs come from the request, the matched route, the script's variables and the
 * shared state, with nested JSON flattened into dotted names. Rendering runs once, and a second
 * time when names of certain families had no value.
 */
#include "core/mock_chaos/answer/response_template.h"

#include <algorithm>
#include <iterator>

#include "core/processing/templating/json_vars.h"
#include "core/processing/templating/template_context.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

//! The families whose unknown names render as empty text instead of staying as written.
bool renders_empty_when_unknown(std::string_view name) {
  return name.starts_with("request.") || name.starts_with("vars.") || name.starts_with("state.");
}

void add_variable(VariablePairs& out, std::string_view prefix, std::string_view name, std::string_view value) {
  std::string full(prefix);
  full += name;
  out.emplace_back(std::move(full), std::string(value));
}

}  // namespace

std::string new_mock_request_id() {
  std::string id = "mk-";
  // Drops the hyphens of the UUID, which leaves `mk-` followed by its 32 hexadecimal digits.
  for (char c : uuid_v4()) {
    if (c != '-') id += c;
  }
  return id;
}

VariablePairs mock_response_variables(const MockResponseVariableSources& sources) {
  VariablePairs out;
  // The 16 covers the nine fixed pairs below with some room; path parameters and flattened JSON
  // can still make the list grow.
  out.reserve(16 + sources.query_rows.size() + sources.header_rows.size());
  out.emplace_back("request.id", std::string(sources.request_id));
  out.emplace_back("request.method", std::string(sources.method));
  out.emplace_back("request.path", std::string(sources.path));
  out.emplace_back("request.url", std::string(sources.url));
  out.emplace_back("request.query", std::string(sources.query));
  out.emplace_back("request.ip", std::string(sources.client_ip));
  out.emplace_back("route.id", std::string(sources.route_id));
  out.emplace_back("route.name", std::string(sources.route_name));
  // The cut counts bytes and can fall inside a multi-byte character, so the conversion to valid
  // UTF-8 has to come after it.
  out.emplace_back("request.body", utf8_lossy(sources.body.substr(0, kMockTemplateBodyBytes)));
  if (sources.path_parameters != nullptr) {
    for (const auto& [name, value] : *sources.path_parameters) {
      // Each path parameter gets two names: `id` is found as `request.path.id` and as
      // `request.params.id`.
      add_variable(out, "request.path.", name, value);
      add_variable(out, "request.params.", name, value);
    }
  }
  for (const auto& row : sources.query_rows) add_variable(out, "request.query.", row.key, row.value);
  // Header names are lowercased, so a template finds `request.header.content-type` however the
  // client wrote it. Query names above keep their case.
  for (const auto& row : sources.header_rows) add_variable(out, "request.header.", ascii_lower(row.key), row.value);
  if (sources.json_body != nullptr) flatten_json_vars("request.json", *sources.json_body, 0, out);
  // Script variables, like the state below, add pairs only when they are a JSON object; a null
  // pointer or another kind of value adds none.
  if (sources.script_vars != nullptr && sources.script_vars->is_object()) {
    for (const auto& [name, value] : sources.script_vars->items()) flatten_json_vars("vars." + name, value, 0, out);
  }
  if (sources.state != nullptr && sources.state->is_object()) {
    for (const auto& [key, value] : sources.state->items()) flatten_json_vars("state." + key, value, 0, out);
  }
  return out;
}

std::string render_mock_template(const VariablePairs& variables, std::string_view text) {
  if (text.find("{{") == std::string_view::npos) return std::string(text);
  VariableScope scope;
  scope.caller = variables;
  TemplateContext context = build_template_context(scope, {});
  context.literal_values = true;
  std::vector<std::string> unresolved;
  std::string rendered = resolve_template(context, text, unresolved);
  std::vector<std::string> blank;
  std::copy_if(unresolved.begin(), unresolved.end(), std::back_inserter(blank), renders_empty_when_unknown);
  // For `{{request.query.page}}-{{foo}}` with neither name known, only the first goes into
  // `blank`; the second pass then gives `-{{foo}}`.
  if (blank.empty()) return rendered;
  // Once more from the start, with those names as empty values after every other pair.
  for (const auto& name : blank) context.variables.insert_or_assign(name, std::string());
  context.expression_names.reset();  // built from the variables, which changed
  std::vector<std::string> still_unresolved;
  // Starts from the original text, not from `rendered`, so values already put in are not read as
  // template text.
  return resolve_template(context, text, still_unresolved);
}

}  // namespace corvanite
