#include "core/processing/body_toggles/request_toggles.h"

#include <optional>

#include "core/processing/body_toggles/strip_disabled_paths.h"

namespace corvanite {

namespace {

std::optional<ToggleLanguage> toggle_language_of(RawBodyLanguage language) {
  switch (language) {
    case RawBodyLanguage::Json: return ToggleLanguage::Json;
    case RawBodyLanguage::Xml: return ToggleLanguage::Xml;
    case RawBodyLanguage::Html: return ToggleLanguage::Html;
    case RawBodyLanguage::Yaml: return ToggleLanguage::Yaml;
    case RawBodyLanguage::Text:
    case RawBodyLanguage::Javascript: return std::nullopt;
  }
  return std::nullopt;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

Status strip_request_body_toggles(RequestTabState& tab) {
  std::optional<std::string> body;
  if (tab.body_mode == BodyMode::Raw && !tab.disabled_json_paths.empty()) {
    if (auto language = toggle_language_of(tab.raw_language)) {
      body = CORV_TRY(strip_disabled_paths(tab.body, *language, tab.disabled_json_paths));
    }
  }
  std::optional<std::string> variables;
  if (!tab.disabled_variable_paths.empty()) {
    auto stripped = strip_disabled_paths(tab.graphql_variables, ToggleLanguage::Json, tab.disabled_variable_paths);
    if (!stripped) {
      CoreError error = std::move(stripped).error();
      if (error.kind == CoreErrorKind::InvalidConfig) {
        error.message = replace_all(std::move(error.message), "The JSON body", "The GraphQL variables");
      }
      return std::unexpected(std::move(error));
    }
    variables = std::move(*stripped);
  }
  if (body) tab.body = std::move(*body);
  if (variables) tab.graphql_variables = std::move(*variables);
  return {};
}

}  // namespace corvanite
