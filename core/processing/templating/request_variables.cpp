#include "core/processing/templating/request_variables.h"

#include <algorithm>
#include <string>

#include "core/processing/templating/json_vars.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

void add_prefixed_variable(VariablePairs& out, std::string_view prefix, std::string_view name,
                           std::string_view value) {
  std::string full(prefix);
  full += name;
  out.emplace_back(std::move(full), std::string(value));
}

}  // namespace

void append_request_template_variables(const RequestTemplateFacts& facts, VariablePairs& out) {
  out.reserve(out.size() + 9 + 2 * facts.path_parameters.size() + facts.query_rows.size() + facts.header_rows.size());
  out.emplace_back("request.id", std::string(facts.id));
  out.emplace_back("request.method", std::string(facts.method));
  out.emplace_back("request.path", std::string(facts.path));
  out.emplace_back("request.url", std::string(facts.url));
  out.emplace_back("request.query", std::string(facts.query));
  out.emplace_back("request.ip", std::string(facts.client_ip));
  add_prefixed_variable(out, facts.owner, ".id", facts.owner_id);
  add_prefixed_variable(out, facts.owner, ".name", facts.owner_name);
  out.emplace_back("request.body", utf8_lossy(facts.body.substr(0, facts.body_bytes)));
  for (const auto& [name, value] : facts.path_parameters) {
    add_prefixed_variable(out, "request.path.", name, value);
    add_prefixed_variable(out, "request.params.", name, value);
  }
  for (const auto& row : facts.query_rows) add_prefixed_variable(out, "request.query.", row.key, row.value);
  for (const auto& row : facts.header_rows) {
    add_prefixed_variable(out, "request.header.", ascii_lower(row.key), row.value);
  }
  if (facts.json_body != nullptr) flatten_json_vars("request.json", *facts.json_body, 0, out);
}

bool answer_holds_template(std::string_view body, std::span<const KeyValueRow> headers, std::string_view part) {
  const auto holds = [part](std::string_view text) {
    return text.find("{{") != std::string_view::npos && text.find(part) != std::string_view::npos;
  };
  if (holds(body)) return true;
  return std::any_of(headers.begin(), headers.end(),
                     [&holds](const KeyValueRow& row) { return row.enabled && holds(row.value); });
}

}  // namespace corvanite
