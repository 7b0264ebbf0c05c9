#pragma once
// A mock route as the mock server matches it: the path template as an anchored regular
// expression with its variable names, the counts by which the most specific of several
// matching routes is preferred, and every enabled rule with its conditions parsed once.
// Compiling is also the route's validation: the first problem is an InvalidConfig error
// written for the user of the mock editor, naming the route's path or the rule at fault.
// Compilation runs when routes are stored or loaded, never per request; a compiled route
// never changes and is shared by every connection.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/mock/routes/mock_regex.h"
#include "core/mock/routes/mock_route.h"
#include "core/storage/variable_scopes.h"

namespace corvanite {

struct CompiledMockCondition {
  MockPredicateTarget target = MockPredicateTarget::Path;
  MockPredicateOp op = MockPredicateOp::Equals;
  std::string key;    //!< as written, untrimmed
  std::string value;  //!< as written, untrimmed
  //! The four numeric comparisons only: the trimmed value as a number.
  std::optional<double> number;
  //! `one_of` only: the value split at every comma, pieces trimmed, empty ones dropped.
  std::vector<std::string> choices;
  //! `regex` only: the untrimmed value compiled.
  MockRegex pattern;
};

struct CompiledMockRule {
  std::size_t rule_index = 0;      //!< position in the route's `rules`, disabled rules counted
  std::size_t response_index = 0;  //!< position in the route's `responses` of the response it sends
  MockMatchMode mode = MockMatchMode::All;
  std::vector<CompiledMockCondition> conditions;
};

//! A stored response's answer where it holds whatever the request: neither its body nor
//! a header value it sends holds a template ("{{"), so it is the same for every request.
struct StaticMockAnswer {
  //! Every header it sends, in order: the response's own, then the Content-Type a body
  //! gets when they name none, X-Corvanite-Mock-Route and X-Corvanite-Mock-Response.
  VariablePairs headers;
  std::string body;
  //! The head lines of `headers` (plain_head_rows); nothing when the HTTP library frames
  //! such an answer itself.
  std::optional<std::string> head_rows;
};

struct CompiledMockRoute {
  MockRoute route;  //!< exactly as passed in
  //! Anchored at both ends; the variable at position i is the group named "p" and i.
  MockRegex path_pattern;
  std::vector<std::string> variable_names;  //!< in template order; names may repeat
  std::vector<CompiledMockRule> rules;      //!< the enabled rules, in the route's order
  //! The response sent when nothing else picks one: the first whose id is
  //! `default_response_id`, else 0.
  std::size_t default_response = 0;
  //! The route's method trimmed of white space, as matching compares it.
  std::string method;
  //! What every path the route takes begins with (MockPathPattern::literal_prefix): a
  //! path without it is passed over before the pattern is searched.
  std::string literal_prefix;
  //! MockPathPattern::first_literal_segment: the key of the route in its server's index.
  std::optional<std::string> first_literal_segment;
  //! MockPathPattern::second_literal_segment: the route's key within its first segment's group.
  std::optional<std::string> second_literal_segment;
  //! MockPathPattern::exact_path: the route's path compared instead of searched for.
  std::optional<std::string> exact_path;
  std::uint32_t literal_segments = 0;
  std::uint32_t wildcard_segments = 0;
  bool catch_all = false;
  //! mock_route_label of the route, as its answers and log rows name it.
  std::string label;
  //! Per response, in the route's order: mock_response_label of it.
  std::vector<std::string> response_labels;
  //! Per response, in the route's order: its answer made once, when it is static.
  std::vector<std::optional<StaticMockAnswer>> static_answers;
};

//! Checks and compiles a route; the route is not changed. Checked in order: the method,
//! the path template (segments left to right, then the pattern), the responses, then
//! each rule (its response, that it has conditions, each condition). Disabled rules are
//! checked like the others and then left out.
Result<std::shared_ptr<const CompiledMockRoute>> compile_mock_route(const MockRoute& route);

//! Checks and prepares one condition of the rule labelled `rule_label`, against the
//! variable names of the route's template.
Result<CompiledMockCondition> compile_mock_condition(const MockPredicate& condition, std::string_view rule_label,
                                                     std::span<const std::string> variable_names);

//! How messages name a rule: "Rule 'vip'" by its trimmed name, or "Rule 3" by its position
//! counted from 1 when it has none.
std::string mock_rule_label(const MockRule& rule, std::size_t index);

//! Whether a route may name the method: trimmed of white space and with its ASCII letters
//! upper-cased, it is "*", "ANY", GET, PUT, POST, HEAD, PATCH, DELETE or OPTIONS.
bool is_supported_mock_method(std::string_view method);

}  // namespace corvanite
