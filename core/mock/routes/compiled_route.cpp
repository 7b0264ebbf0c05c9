/*
 * Checks a mock route and builds the form requests are matched against: path and regex conditions
 * compiled, numbers and choice lists parsed, response ids turned into indexes and answers prepared
 * ahead. compile_mock_route makes the checks in order and stops at the first that fails, handing
 * each condition to compile_mock_condition along with the path's variable names. Messages about a
 * rule begin with its label, so the user can find it. The result is shared as const, so its
 * holders cannot change it.
 */
#include "core/mock/routes/compiled_route.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>
#include <re2/re2.h>

#include "core/mock/answer/mock_answer.h"
#include "core/mock/routes/route_path.h"
#include "core/util/float_text.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

std::unexpected<CoreError> invalid_route(std::string message) {
  return make_error(CoreErrorKind::InvalidConfig, std::move(message));
}

//! How a numeric comparison reads in a message: "'age is at least' needs a number".
std::string_view comparison_words(MockPredicateOp op) {
  switch (op) {
    case MockPredicateOp::GreaterThan: return "is greater than";
    case MockPredicateOp::GreaterOrEqual: return "is at least";
    case MockPredicateOp::LessThan: return "is less than";
    case MockPredicateOp::LessOrEqual: return "is at most";
    default: return "";
  }
}

// True for just the operators that comparison_words has a phrase for. A new numeric operator needs
// its phrase there, or its value is never parsed as a number.
bool is_numeric_comparison(MockPredicateOp op) { return !comparison_words(op).empty(); }

// Splits at commas, trims each piece and drops the empty ones: "a, b,,c" gives a, b and c. A value
// of nothing but commas and blanks gives an empty list, not an error.
std::vector<std::string> split_choices(std::string_view value) {
  std::vector<std::string> out;
  // `at` may equal the size, which covers the empty piece after a final comma. For "a," it goes 0,
  // 2, 3: the piece at 2 is empty and dropped, and 3 ends the loop.
  for (std::size_t at = 0; at <= value.size();) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    const std::string_view piece = trim_unicode_whitespace(value.substr(at, comma - at));
    if (!piece.empty()) out.emplace_back(piece);
    at = comma + 1;
  }
  return out;
}

//! "it has a, b" or "the path has none".
std::string variables_detail(std::span<const std::string> names) {
  if (names.empty()) return "the path has none";
  std::string out = "it has ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

// The first match wins if two responses share an id. An index is returned because it also fits the
// label and answer lists, which are built in the order of the responses.
std::optional<std::size_t> response_with_id(const MockRoute& route, std::string_view id) {
  for (std::size_t i = 0; i < route.responses.size(); ++i) {
    if (route.responses[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace

// Blanks around the method and its letter case do not matter, so " get " is accepted.
bool is_supported_mock_method(std::string_view method) {
  static constexpr std::array<std::string_view, 9> kMethods{"*",     "ANY",   "GET",    "PUT",    "POST",
                                                            "HEAD",  "PATCH", "DELETE", "OPTIONS"};
  const std::string_view trimmed = trim_unicode_whitespace(method);
  for (std::string_view known : kMethods) {
    if (equal_ignoring_ascii_case(trimmed, known)) return true;
  }
  return false;
}

// `index` counts from zero and the label from one: the first rule without a name is "Rule 1". A
// name of blanks alone counts as none.
std::string mock_rule_label(const MockRule& rule, std::size_t index) {
  const std::string_view name = trim_unicode_whitespace(rule.name);
  if (!name.empty()) return fmt::format("Rule '{}'", name);
  return fmt::format("Rule {}", index + 1);
}

Result<CompiledMockCondition> compile_mock_condition(const MockPredicate& condition, std::string_view rule_label,
                                                     std::span<const std::string> variable_names) {
  const std::string_view key = trim_unicode_whitespace(condition.key);
  // Only a body condition may go without a key.
  if (condition.target != MockPredicateTarget::Body && key.empty()) {
    return invalid_route(
        fmt::format("{}: a condition needs a name (which field, header, query or path variable)", rule_label));
  }
  // Names are compared exactly. For a path whose one variable is `id`, the key "ID" is refused
  // with "(it has id)".
  if (condition.target == MockPredicateTarget::Path &&
      std::find(variable_names.begin(), variable_names.end(), key) == variable_names.end()) {
    return invalid_route(fmt::format("{}: the path has no variable '{}' ({})", rule_label, key,
                                     variables_detail(variable_names)));
  }
  CompiledMockCondition compiled;
  compiled.target = condition.target;
  compiled.op = condition.op;
  compiled.key = condition.key;
  compiled.value = condition.value;
  // At most one of `pattern`, `number` and `choices` is filled, chosen by the operator; the
  // remaining operators have only `value` to work with.
  if (condition.op == MockPredicateOp::Regex) {
    auto pattern = compile_mock_regex(condition.value);
    if (!pattern) {
      return invalid_route(
          fmt::format("{}: '{}' is not a valid regex: {}", rule_label, condition.value, pattern.error()));
    }
    compiled.pattern = std::move(*pattern);
  } else if (is_numeric_comparison(condition.op)) {
    // Blanks around the number are allowed. In an unnamed first rule, "abc" gives "Rule 1: 'age is
    // at least' needs a number, not 'abc'".
    compiled.number = parse_float_text(trim_unicode_whitespace(condition.value), NanSign::Kept);
    if (!compiled.number) {
      return invalid_route(fmt::format("{}: '{} {}' needs a number, not '{}'", rule_label, key,
                                       comparison_words(condition.op), condition.value));
    }
  } else if (condition.op == MockPredicateOp::OneOf) {
    compiled.choices = split_choices(condition.value);
  }
  return compiled;
}

Result<std::shared_ptr<const CompiledMockRoute>> compile_mock_route(const MockRoute& route) {
  if (!is_supported_mock_method(route.method)) {
    return invalid_route(fmt::format("'{}' is not a supported method", route.method));
  }
  MockPathPattern path = CORV_TRY(mock_path_pattern(route.path));
  auto pattern = compile_mock_regex(path.text);
  if (!pattern) return invalid_route(fmt::format("'{}' is not a valid path: {}", route.path, pattern.error()));
  // Every capturing group of a template's pattern is one of its variables, in order.
  if (static_cast<std::size_t>((*pattern)->NumberOfCapturingGroups()) != path.variable_names.size()) {
    // Internal and not InvalidConfig, since the pattern is built by mock_path_pattern and a wrong
    // group count is not the user's mistake.
    return make_error(CoreErrorKind::Internal, fmt::format("'{}': the path's pattern lost its variables", route.path));
  }
  if (route.responses.empty()) return invalid_route(fmt::format("{} {} has no response", route.method, route.path));

  auto compiled = std::make_shared<CompiledMockRoute>();
  for (std::size_t i = 0; i < route.rules.size(); ++i) {
    const MockRule& rule = route.rules[i];
    const std::string label = mock_rule_label(rule, i);
    const auto response_index = response_with_id(route, rule.response_id);
    if (!response_index) {
      return invalid_route(
          fmt::format("{} sends a response that does not exist any more; pick one of the route's responses", label));
    }
    if (rule.conditions.empty()) {
      return invalid_route(fmt::format("{} has no condition; add one or delete the rule", label));
    }
    // Keeps `i`, the position among all rules of the route. With the second of three rules
    // disabled, the compiled rules carry 0 and 2.
    CompiledMockRule compiled_rule{i, *response_index, rule.mode, {}};
    compiled_rule.conditions.reserve(rule.conditions.size());
    for (const auto& condition : rule.conditions) {
      compiled_rule.conditions.push_back(CORV_TRY(compile_mock_condition(condition, label, path.variable_names)));
    }
    // A disabled rule is dropped only after all its checks, so a mistake in it refuses the route
    // as well, and enabling it later brings no new error.
    if (rule.enabled) compiled->rules.push_back(std::move(compiled_rule));
  }
  if (!route.default_response_id.empty()) {
    // A default id that matches no response falls back to the first one. Index 0 is valid because
    // a route without responses was refused above.
    compiled->default_response = response_with_id(route, route.default_response_id).value_or(0);
  }
  // The parts of `path` are moved out only from here on; the conditions above still read its
  // variable names, so these moves must stay after the rule loop.
  compiled->route = route;
  compiled->path_pattern = std::move(*pattern);
  compiled->variable_names = std::move(path.variable_names);
  // Trimmed, but in the letter case the user wrote.
  compiled->method = std::string(trim_unicode_whitespace(route.method));
  compiled->literal_prefix = std::move(path.literal_prefix);
  compiled->first_literal_segment = std::move(path.first_literal_segment);
  compiled->second_literal_segment = std::move(path.second_literal_segment);
  compiled->exact_path = std::move(path.exact_path);
  compiled->literal_segments = path.literal_segments;
  compiled->wildcard_segments = path.wildcard_segments;
  compiled->catch_all = path.catch_all;
  compiled->label = mock_route_label(route);
  compiled->static_answers.reserve(route.responses.size());
  compiled->response_labels.reserve(route.responses.size());
  // Fills both lists in the order of the responses, so that one index, a rule's or the default's,
  // picks the response, its label and its prepared answer.
  for (const MockResponse& response : route.responses) {
    compiled->response_labels.push_back(mock_response_label(response));
    compiled->static_answers.push_back(static_mock_answer(route, response));
  }
  return std::shared_ptr<const CompiledMockRoute>(std::move(compiled));
}

}  // namespace corvanite
