#include "core/mock/answer/response_template.h"

#include <algorithm>
#include <iterator>

#include "core/processing/templating/json_vars.h"
#include "core/processing/templating/request_variables.h"
#include "core/processing/templating/template_context.h"
#include "core/util/text.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

//! The families whose unknown names render as empty text instead of staying as written.
bool renders_empty_when_unknown(std::string_view name) {
  return name.starts_with("request.") || name.starts_with("vars.") || name.starts_with("state.");
}

//! A variable's name as the merge keeps it: trimmed of white space (a name that starts
//! and ends with visible ASCII has none to trim).
std::string_view merged_name(std::string_view name) {
  const auto visible = [](char c) { return c > ' ' && c < 0x7F; };
  if (!name.empty() && visible(name.front()) && visible(name.back())) return name;
  return trim_unicode_whitespace(name);
}

}  // namespace

std::string new_mock_request_id() {
  std::string id = "mk-";
  for (char c : uuid_v4()) {
    if (c != '-') id += c;
  }
  return id;
}

VariablePairs mock_response_variables(const MockResponseVariableSources& sources) {
  VariablePairs out;
  RequestTemplateFacts facts{.id = sources.request_id,
                             .method = sources.method,
                             .path = sources.path,
                             .url = sources.url,
                             .query = sources.query,
                             .client_ip = sources.client_ip,
                             .owner = "route",
                             .owner_id = sources.route_id,
                             .owner_name = sources.route_name,
                             .body = sources.body,
                             .body_bytes = kMockTemplateBodyBytes,
                             .path_parameters = {},
                             .query_rows = sources.query_rows,
                             .header_rows = sources.header_rows,
                             .json_body = sources.json_body,
                             .read_from = sources.read_from};
  if (sources.path_parameters != nullptr) facts.path_parameters = *sources.path_parameters;
  append_request_template_variables(facts, out);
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
  // A name is looked up only as it is written in the text: the variables whose names the
  // text does not hold cannot be read, and are not merged. Their order stays, so that of
  // two with one name the later still wins.
  VariableScope scope;
  for (const auto& pair : variables) {
    const std::string_view name = merged_name(pair.first);
    if (!name.empty() && text.find(name) != std::string_view::npos) scope.caller.push_back(pair);
  }
  TemplateContext context = build_template_context(scope, {});
  context.literal_values = true;
  std::vector<std::string> unresolved;
  std::string rendered = resolve_template(context, text, unresolved);
  std::vector<std::string> blank;
  std::copy_if(unresolved.begin(), unresolved.end(), std::back_inserter(blank), renders_empty_when_unknown);
  if (blank.empty()) return rendered;
  // Once more from the start, with those names as empty values after every other pair.
  for (const auto& name : blank) context.variables.insert_or_assign(name, std::string());
  context.expression_names.reset();  // built from the variables, which changed
  std::vector<std::string> still_unresolved;
  return resolve_template(context, text, still_unresolved);
}

}  // namespace corvanite
