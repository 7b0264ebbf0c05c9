/*
 * Builds the answer of a mock route as a chain of choices: a response asked for by header wins,
 * then the route script may decide, then the rules are tried in order, and the default response is
 * what remains. Every choice of a stored response ends in stored_response_answer, which takes a
 * ready-made static answer or renders the body and headers with the request's variables. The
 * shared state is read through snapshots; a script's changes to it are applied before rules or
 * templates look at it. A script failure becomes a 500 answer and a full script lane a 503.
 */
#include "core/mock/answer/mock_answer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/mock/answer/answer_headers.h"
#include "core/mock/answer/header_pairs.h"
#include "core/mock/answer/response_template.h"
#include "core/mock/routes/response_choice.h"
#include "core/mock/script/route_script.h"
#include "core/mock/script/route_script_lane.h"
#include "core/mock/state/mock_state.h"
#include "core/processing/templating/json_vars.h"
#include "core/processing/templating/request_variables.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kScriptFailureHint =
    "Fix the script in Corvanite \u2192 Mock Servers \u2192 this route \u2192 Script. The call log shows its console "
    "output.";

//! The Content-Type a body gets when its headers name none: JSON for a body that starts
//! with "{" or "[" after ASCII white space (or that the script made from a value).
std::string_view default_content_type(std::string_view body, bool json_flag) {
  const std::string_view start = trim_ascii_whitespace(body);
  // Only the first character is looked at, nothing is parsed: "  [1,2]" gives JSON, and so does
  // "[draft]", while "ok" gives plain text.
  if (json_flag || (!start.empty() && (start.front() == '{' || start.front() == '['))) return "application/json";
  return "text/plain; charset=utf-8";
}

// A plain text search that decides whether rendering needs a snapshot of the state. It may say yes
// too often, which costs only an unneeded snapshot: "estate.jpg" contains "state." as well.
// Disabled header rows count too.
bool mentions_state(const MockResponse& response) {
  if (response.body.find("state.") != std::string::npos) return true;
  return std::any_of(response.headers.begin(), response.headers.end(),
                     [](const KeyValueRow& row) { return row.value.find("state.") != std::string::npos; });
}

// Spares answer_by_rules the snapshot when no condition looks at the state. rule_matches then gets
// a null state, which no State condition can meet, because a single one in any rule makes this
// true.
bool rules_read_state(const CompiledMockRoute& route) {
  for (const auto& rule : route.rules) {
    for (const auto& condition : rule.conditions) {
      if (condition.target == MockPredicateTarget::State) return true;
    }
  }
  return false;
}

bool rule_matches(const CompiledMockRule& rule, const MockRequestView& view, const MockPathParameters& parameters,
                  const json* state) {
  auto holds = [&](const CompiledMockCondition& c) { return mock_condition_matches(c, view, parameters, state); };
  // A rule without conditions never matches in Any mode and always matches in the other, as any_of
  // is false and all_of true on an empty list.
  if (rule.mode == MockMatchMode::Any) return std::any_of(rule.conditions.begin(), rule.conditions.end(), holds);
  return std::all_of(rule.conditions.begin(), rule.conditions.end(), holds);
}

MockAnswer script_failure_answer(const MockRoute& route, std::string_view message, std::optional<std::uint32_t> line,
                                 std::vector<std::string> logs) {
  MockAnswer answer;
  const std::string line_part = line ? fmt::format(" (line {})", *line) : std::string();
  answer.response_name = "Script error";
  answer.note = fmt::format("Route script failed: {}{}", message, line_part);
  answer.status = 500;
  json body = json::object();
  body["error"] = "The mock route script failed";
  body["message"] = message;
  // The key is present even without a line, as null, so a client can read "line" in every failure
  // body.
  body["line"] = line ? json(*line) : json(nullptr);
  body["route"] = mock_route_label(route);
  body["hint"] = kScriptFailureHint;
  // With the replace handler, invalid UTF-8 in the message becomes U+FFFD. The default handler
  // would throw here, and the failure answer itself would be lost.
  answer.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  // The message goes through script_error_header_value because append_header_rows leaves out a row
  // whose value holds a line break, and error texts may well have several lines. The body keeps
  // the full message.
  answer.set_headers({{"Content-Type", "application/json"},
                      {"X-Corvanite-Mock-Route", mock_route_label(route)},
                      {"X-Corvanite-Mock-Script-Error", script_error_header_value(message)}});
  answer.script_logs = std::move(logs);
  return answer;
}

//! A route with a script while the lane of route scripts is full: refused at once, so that
//! a flood of callers waits on nothing.
MockAnswer scripts_busy_answer(const MockRoute& route) {
  // No script_logs are set, since nothing ran. Retry-After asks the caller to wait one second
  // before trying again.
  MockAnswer answer;
  answer.status = 503;
  answer.response_name = "Route scripts busy";
  answer.note = "Not run: too many route scripts were running at once";
  json body = json::object();
  body["error"] = "The mock servers are running too many route scripts at once; try again";
  body["route"] = mock_route_label(route);
  answer.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  answer.set_headers({{"Content-Type", "application/json"},
                      {"Retry-After", "1"},
                      {"X-Corvanite-Mock-Route", mock_route_label(route)}});
  return answer;
}

MockAnswer script_built_answer(const MockRoute& route, const CustomResponse& custom, std::vector<std::string> logs) {
  MockAnswer answer;
  answer.status = static_cast<std::uint16_t>(custom.status);
  answer.response_name = "Built by the script";
  answer.note = fmt::format("The route script built a {} response", http_status_label(answer.status));
  VariablePairs headers = script_header_pairs(custom.headers);
  // The script's own Content-Type wins, and an empty body gets none. The script's body is sent as
  // it is, without template rendering, so the type is judged on the final text.
  if (!custom.body.empty() && !has_header_row(headers, "content-type")) {
    headers.emplace_back("Content-Type", default_content_type(custom.body, custom.json));
  }
  headers.emplace_back("X-Corvanite-Mock-Route", mock_route_label(route));
  headers.emplace_back("X-Corvanite-Mock-Response", "script");
  answer.set_headers(std::move(headers));
  answer.body = custom.body;
  if (custom.delay_ms > 0) {
    // The bound is applied while the number is still a double, because converting one beyond the
    // range of uint32 is undefined. So 1500.9 becomes 1500, and an infinite delay ends at
    // kMaxMockAnswerDelayMs. NaN fails the test above and leaves the delay unset.
    const double whole = std::min(std::floor(custom.delay_ms), 4294967295.0);
    answer.response_delay_ms = std::min(static_cast<std::uint32_t>(whole), kMaxMockAnswerDelayMs);
  }
  answer.script_logs = std::move(logs);
  return answer;
}

// What led to a stored response. It changes only the wording of the note, not how the response is
// rendered.
enum class ChoiceKind { HeaderByName, HeaderByCode, Script, Rule, Default };

// `index` is a position in route.responses and must lie within it, as stored_response_answer uses
// it directly.
struct Choice {
  ChoiceKind kind = ChoiceKind::Default;
  std::size_t index = 0;
  std::size_t rule_index = 0;  //!< Rule: the rule's position in the route's rules
};

std::string choice_note(const MockRoute& route, const Choice& choice, std::string_view label) {
  switch (choice.kind) {
    case ChoiceKind::HeaderByName: return fmt::format("Response '{}' asked for with x-mock-response-name", label);
    case ChoiceKind::HeaderByCode: return fmt::format("Response '{}' asked for with x-mock-response-code", label);
    case ChoiceKind::Script: return fmt::format("The route script responded with '{}'", label);
    case ChoiceKind::Rule:
      // Rules are counted from 1 for the reader: rule_index 2 with the name "slow" and the label
      // "OK" gives "Rule 3 'slow' matched: 'OK'".
      return fmt::format("Rule {}{} matched: '{}'", choice.rule_index + 1,
                         rule_name_suffix(route.rules[choice.rule_index].name), label);
    case ChoiceKind::Default:
      return route.rules.empty() ? fmt::format("Default response '{}'", label)
                                 : fmt::format("No rule matched: default response '{}'", label);
  }
  return {};
}

//! The headers every stored response's answer ends with: a Content-Type for a body when
//! its own headers name none, then the route's and the response's labels.
void add_answer_headers(VariablePairs& headers, std::string_view route_label, std::string_view body,
                        std::string_view response_label) {
  // Comes after the response's own headers are in the list, because has_header_row has to see
  // them. static_mock_answer uses the same function, so fixed and rendered answers end with the
  // same rows.
  if (!body.empty() && !has_header_row(headers, "content-type")) {
    headers.emplace_back("Content-Type", default_content_type(body, false));
  }
  headers.emplace_back("X-Corvanite-Mock-Route", route_label);
  headers.emplace_back("X-Corvanite-Mock-Response", response_label);
}

MockAnswer stored_response_answer(MockState& state, const CompiledMockRoute& compiled, const Choice& choice,
                                  const MockRequestFacts& facts, const MockRequestView& view,
                                  const MockPathParameters& parameters, const json* script_vars,
                                  std::vector<std::string> logs) {
  const MockRoute& route = compiled.route;
  const MockResponse& response = route.responses[choice.index];
  MockAnswer answer;
  answer.response_name = choice.index < compiled.response_labels.size() ? compiled.response_labels[choice.index]
                                                                         : mock_response_label(response);
  // A route with one response, no script and no rules leaves nothing to choose, so its answer gets
  // no note.
  if (route.responses.size() >= 2 || !is_blank_text(route.script) || !route.rules.empty()) {
    answer.note = choice_note(route, choice, answer.response_name);
  }
  answer.response_delay_ms = std::min(response.delay_ms, kMaxMockAnswerDelayMs);
  answer.script_logs = std::move(logs);
  // static_mock_answer yields nothing for a response with a template, so such a response has no
  // entry here and is rendered below. A fixed answer skips the snapshot and the variables. Name,
  // note, delay and logs are set above because both paths need them and they may differ from
  // request to request.
  if (choice.index < compiled.static_answers.size() && compiled.static_answers[choice.index]) {
    const StaticMockAnswer& fixed = *compiled.static_answers[choice.index];
    answer.status = response.status;
    answer.set_static_headers(fixed.headers, fixed.head_rows ? &*fixed.head_rows : nullptr);
    answer.body = fixed.body;
    return answer;
  }
  std::optional<json> snapshot;
  // Taken after a script's operations were applied, so a template shows the values the script has
  // just written. It is separate from the snapshot the rules were matched on. `sources` keeps a
  // pointer to it, so it must live until the variables are built.
  if (mentions_state(response)) snapshot = mock_state_snapshot(state);
  MockResponseVariableSources sources;
  sources.request_id = facts.row_id;
  sources.method = view.method;
  sources.path = view.path;
  sources.url = facts.url;
  sources.query = facts.raw_query;
  sources.client_ip = facts.client_ip;
  sources.route_id = route.id;
  sources.route_name = route.name;
  sources.body = view.body;
  sources.path_parameters = &parameters;
  sources.query_rows = view.query;
  sources.header_rows = view.headers;
  sources.json_body = view.json;
  sources.script_vars = script_vars;
  sources.state = snapshot ? &*snapshot : nullptr;
  // Only the body and the header values are rendered with the list.
  std::vector<std::string_view> rendered_texts{response.body};
  for (const auto& row : response.headers) {
    // The same filter as in response_header_pairs, which renders no disabled row.
    if (row.enabled) rendered_texts.emplace_back(row.value);
  }
  sources.read_from = rendered_texts;
  const VariablePairs variables = mock_response_variables(sources);
  answer.status = response.status;
  VariablePairs headers = response_header_pairs(response.headers, variables);
  answer.body = render_mock_template(variables, response.body);
  // The body must be rendered first: the default Content-Type depends on the resulting text. A
  // template that renders to {"id":1} is sent as JSON, and one that renders to nothing gets no
  // Content-Type.
  add_answer_headers(headers, compiled.label, answer.body, answer.response_name);
  answer.set_headers(std::move(headers));
  return answer;
}

//! Step 1: the response a request asks for by header, if it names one of the route's.
std::optional<MockAnswer> answer_asked_by_header(MockState& state, const CompiledMockRoute& compiled,
                                                 const MockRequestFacts& facts, const MockRequestView& view,
                                                 const MockPathParameters& parameters) {
  auto asked = pick_response_by_header(compiled.route.responses, view.headers);
  // Finding nothing is no failure: the callers go on to the next step.
  if (!asked) return std::nullopt;
  const Choice choice{asked->kind == MockHeaderChoiceKind::ByCode ? ChoiceKind::HeaderByCode : ChoiceKind::HeaderByName,
                      asked->index};
  return stored_response_answer(state, compiled, choice, facts, view, parameters, nullptr, {});
}

//! Steps 3 and 4: the first rule that matches, on one consistent copy of the state when a
//! condition reads it, else the default response.
MockAnswer answer_by_rules(MockState& state, const CompiledMockRoute& compiled, const MockRequestFacts& facts,
                           const MockRequestView& view, const MockPathParameters& parameters, const json* script_vars,
                           std::vector<std::string> logs) {
  std::optional<json> rule_state;
  if (rules_read_state(compiled)) rule_state = mock_state_snapshot(state);
  for (const auto& rule : compiled.rules) {
    if (rule_matches(rule, view, parameters, rule_state ? &*rule_state : nullptr)) {
      // The compiled rule carries its own position in route.rules, which the note needs for the
      // number and the name.
      return stored_response_answer(state, compiled, Choice{ChoiceKind::Rule, rule.response_index, rule.rule_index},
                                    facts, view, parameters, script_vars, std::move(logs));
    }
  }
  return stored_response_answer(state, compiled, Choice{ChoiceKind::Default, compiled.default_response}, facts, view,
                                parameters, script_vars, std::move(logs));
}

}  // namespace

// Prepares once what stored_response_answer would otherwise render for every request. The route's
// and the response's labels are written into the headers here, so the result has to be made again
// when either is renamed.
std::optional<StaticMockAnswer> static_mock_answer(const MockRoute& route, const MockResponse& response) {
  if (answer_holds_template(response.body, response.headers)) return std::nullopt;
  // Without a template the rendering leaves every text as it is: no variable is read.
  StaticMockAnswer fixed;
  fixed.headers = response_header_pairs(response.headers, VariablePairs{});
  fixed.body = response.body;
  add_answer_headers(fixed.headers, mock_route_label(route), fixed.body, mock_response_label(response));
  // May be nothing, for example when a header is named Date or there are more than 32 rows. The
  // headers are then passed on without ready-made lines.
  fixed.head_rows = plain_head_rows(fixed.headers);
  return fixed;
}

std::string mock_response_label(const MockResponse& response) {
  return response.name.empty() ? http_status_label(response.status) : response.name;
}

std::string mock_route_label(const MockRoute& route) {
  // An unnamed route with method GET and path /users is labelled "GET /users".
  return route.name.empty() ? fmt::format("{} {}", route.method, route.path) : route.name;
}


std::string script_error_header_value(std::string_view message) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < message.size() && characters < kScriptErrorHeaderCharacters;) {
    // As a signed char, a byte from 0x80 up would be negative and count as a control character
    // below.
    const auto byte = static_cast<unsigned char>(message[i]);
    std::size_t length = 1;
    if (byte >= 0xF0) length = 4;
    else if (byte >= 0xE0) length = 3;
    else if (byte >= 0xC0) length = 2;
    // A character cut off at the end of the message is shortened to the bytes that are there. This
    // also keeps the read of message[i + 1] below inside the text, as it happens only when length
    // is 2.
    length = std::min(length, message.size() - i);
    // Drops the ASCII control characters, DEL and U+0080 to U+009F, which UTF-8 writes as C2 80 to
    // C2 9F. Dropped characters do not count towards the limit: "a", a line break and "b" give
    // "ab" and a count of 2.
    const bool control = byte < 0x20 || byte == 0x7F ||
                         (byte == 0xC2 && length == 2 && static_cast<unsigned char>(message[i + 1]) <= 0x9F);
    if (!control) {
      out.append(message.substr(i, length));
      ++characters;
    }
    i += length;
  }
  return out;
}

boost::asio::awaitable<MockAnswer> build_mock_answer(MockState& state, const CompiledMockRoute& compiled,
                                                     const MockRequestFacts& facts, const MockRequestView& view,
                                                     const MockPathParameters& parameters, RouteScriptLane& scripts) {
  const MockRoute& route = compiled.route;
  // 1. A response asked for by header: no script, no rules.
  if (auto asked = answer_asked_by_header(state, compiled, facts, view, parameters)) co_return std::move(*asked);

  // 2. The route script.
  std::optional<json> script_vars;
  std::vector<std::string> logs;
  if (!is_blank_text(route.script)) {
    RouteScriptRequest request = build_script_request(view, parameters, facts.url, facts.client_ip);
    // The script gets a copy of the state from before the wait. Its changes come back as a list of
    // operations, which are applied to the live state once it has finished.
    json snapshot = mock_state_snapshot(state);
    std::optional<RouteScriptOutcome> ran =
        co_await run_route_script_on_lane(scripts, route.script, std::move(request), std::move(snapshot));
    if (!ran) co_return scripts_busy_answer(route);
    RouteScriptOutcome outcome = std::move(*ran);
    logs = std::move(outcome.logs);
    script_vars = std::move(outcome.vars);
    if (!outcome.ops.empty()) {
      // Applied before the error is looked at, so operations returned by a script that then failed
      // still take effect. An operation that cannot be applied adds a log line and does not stop
      // the answer.
      for (auto& failure : apply_script_state_ops(state, outcome.ops)) logs.push_back("state: " + std::move(failure));
    }
    if (outcome.error) {
      const std::string line_part = outcome.error_line ? fmt::format(" (line {})", *outcome.error_line) : std::string();
      logs.push_back(fmt::format("error: {}{}", *outcome.error, line_part));
      co_return script_failure_answer(route, *outcome.error, outcome.error_line, std::move(logs));
    }
    if (outcome.decision) {
      ResolvedScriptDecision resolved = resolve_script_decision(route.responses, *outcome.decision, logs);
      // A decision ends the request here, so the rules are not tried. Without one, the script has
      // only prepared variables and state, and the rules below choose the response.
      if (const auto* index = std::get_if<std::size_t>(&resolved)) {
        co_return stored_response_answer(state, compiled, Choice{ChoiceKind::Script, *index}, facts, view, parameters,
                                         &*script_vars, std::move(logs));
      }
      if (const auto* custom = std::get_if<CustomResponse>(&resolved)) {
        co_return script_built_answer(route, *custom, std::move(logs));
      }
      // The one alternative left after the two tests above; std::get would throw if the variant
      // held anything else.
      const std::string& message = std::get<ScriptDecisionFailure>(resolved).message;
      logs.push_back("error: " + message);
      co_return script_failure_answer(route, message, std::nullopt, std::move(logs));
    }
  }

  co_return answer_by_rules(state, compiled, facts, view, parameters, script_vars ? &*script_vars : nullptr,
                            std::move(logs));
}

// Takes the same steps without the script and without waiting, so no coroutine is needed. It does
// not look at route.script: a route that has one must go through build_mock_answer, or its script
// is passed over.
MockAnswer build_unscripted_mock_answer(MockState& state, const CompiledMockRoute& compiled,
                                        const MockRequestFacts& facts, const MockRequestView& view,
                                        const MockPathParameters& parameters) {
  if (auto asked = answer_asked_by_header(state, compiled, facts, view, parameters)) return std::move(*asked);
  return answer_by_rules(state, compiled, facts, view, parameters, nullptr, {});
}

}  // namespace corvanite
