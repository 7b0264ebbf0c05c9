// Expressions: templates and their expression language, JSONPath and I-Regexp, flow
// expressions, cron expressions, mock route path templates, mock requests against routes
// with every kind of condition, and the mock and webhook response templates.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/jsonpath/evaluate.h"
#include "core/jsonpath/iregexp.h"
#include "core/jsonpath/parser.h"
#include "core/mock/answer/response_template.h"
#include "core/mock/routes/compiled_route.h"
#include "core/mock/routes/condition_match.h"
#include "core/mock/routes/route_match.h"
#include "core/mock/routes/route_path.h"
#include "core/mock/script/route_script.h"
#include "core/mock/state/mock_state.h"
#include "core/processing/templating/expression.h"
#include "core/processing/templating/template_context.h"
#include "core/reader/json_parser.h"
#include "core/runner/cron/cron_expression.h"
#include "core/runner/cron/cron_fire_times.h"
#include "core/runner/flow/flow_expressions.h"
#include "core/url/form_urlencoded.h"
#include "core/util/json_depth.h"
#include "core/webhook/detection.h"
#include "core/webhook/response_template.h"
#include "core/chaining/chain_refs.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace corvanite;


//! The variables the template targets resolve against: plain ones, one that holds a
//! template itself, and a JSON-valued one.
TemplateContext fuzz_template_context() {
  TemplateContext context;
  context.variables = {{"host", "example.test"}, {"id", "42"}, {"nested", "{{host}}/{{id}}"}, {"empty", ""}};
  auto json = std::make_shared<std::map<std::string, nlohmann::ordered_json>>();
  (*json)["user"] = nlohmann::ordered_json::parse(R"({"name":"Ada","roles":["admin","owner"],"age":36,"tags":{"a":1}})");
  context.json_values = std::move(json);
  return context;
}

const reader::Value& fuzz_document() {
  static const reader::Value document = *reader::parse_json_value(
      R"({"store":{"book":[{"category":"ref","author":"Rees","title":"Sayings","price":8.95},)"
      R"({"category":"fiction","author":"Waugh","title":"Sword","price":12.99,"isbn":"0-553"}],)"
      R"("bicycle":{"color":"red","price":399}},"a":[1,2,3,[4,5],{"b":null,"c":true}],"":"empty","k~/":"x"})");
  return document;
}

//! Routes with path variables, wildcards and a catch-all, whose rules hold a condition of
//! every target and operator, and whose responses are templates over the request.
const std::vector<std::shared_ptr<const CompiledMockRoute>>& fuzz_routes() {
  static const auto routes = [] {
    std::vector<std::shared_ptr<const CompiledMockRoute>> out;
    const std::vector<std::pair<std::string, std::string>> paths{
        {"GET", "/users/:id"}, {"ANY", "/users/:id/items/*"}, {"POST", "/files/:id/**"}, {"ANY", "/a/:id/b/:name"}};
    for (const auto& [method, path] : paths) {
      MockRoute route = new_default_mock_route();
      route.method = method;
      route.path = path;
      route.responses.front().body =
          "{{request.path.id}} {{request.query.q}} {{request.header.x-test}} {{request.json.user.name}} {{request.body}}";
      MockResponse second;
      second.id = "second";
      second.body = "{{request.method}} {{request.url}} {{state.count}}";
      route.responses.push_back(second);
      const std::vector<std::tuple<MockPredicateTarget, std::string, MockPredicateOp, std::string>> conditions{
          {MockPredicateTarget::Path, "id", MockPredicateOp::GreaterThan, "10"},
          {MockPredicateTarget::Query, "q", MockPredicateOp::Regex, "^a(b|c)*\\d+$"},
          {MockPredicateTarget::Header, "X-Test", MockPredicateOp::OneOf, "a, b ,c"},
          {MockPredicateTarget::Json, "user.roles.0", MockPredicateOp::Equals, "admin"},
          {MockPredicateTarget::Json, "items.1.price", MockPredicateOp::LessOrEqual, "9.5"},
          {MockPredicateTarget::Body, "", MockPredicateOp::Contains, "needle"},
          {MockPredicateTarget::State, "count", MockPredicateOp::Exists, ""},
          {MockPredicateTarget::Header, "authorization", MockPredicateOp::Missing, ""},
      };
      for (std::size_t i = 0; i < conditions.size(); ++i) {
        MockRule rule;
        rule.id = "rule" + std::to_string(i);
        rule.response_id = "second";
        rule.mode = i % 2 ? MockMatchMode::Any : MockMatchMode::All;
        const auto& [target, key, op, value] = conditions[i];
        rule.conditions.push_back(MockPredicate{target, key, op, value});
        rule.conditions.push_back(MockPredicate{MockPredicateTarget::Body, "", MockPredicateOp::NotContains, "x"});
        route.rules.push_back(rule);
      }
      auto compiled = compile_mock_route(route);
      if (!compiled) {
        std::fprintf(stderr, "a fuzz route does not compile: %s\n", compiled.error().message.c_str());
        std::abort();
      }
      out.push_back(*compiled);
    }
    return out;
  }();
  return routes;
}

}  // namespace

CORVANITE_FUZZ_TARGET(template, 1 << 16) {
  TemplateContext context = fuzz_template_context();
  std::vector<std::string> unresolved;
  (void)resolve_template(context, input, unresolved);
  // As an import gives copied requests new ids: every `$chain` reference among them is
  // made to name the new id, the rest of the text kept.
  RequestTabState tab;
  tab.url = std::string(input);
  tab.body = std::string(input);
  tab.headers.push_back(KeyValueRow{"h", "X", std::string(input), "", false});
  static const std::map<std::string, std::string, std::less<>> kNewIds{{"req-a", "req-a-1a2b3c4d"},
                                                                       {"req-b", "req \"quoted\" id"},
                                                                       {"", "req-empty"}};
  remap_chain_request_ids(tab, kNewIds);
  (void)parse_chain_refs(tab);
  // The ids an import says point outside it.
  (void)chained_request_ids(tab);
}

CORVANITE_FUZZ_TARGET(expression, 1 << 16) {
  auto compiled = expr::compile_expression(input);
  if (!compiled) return;
  const std::map<std::string, expr::Value> names{
      {"n", expr::Value::of_int(7)},
      {"x", expr::Value::of_float(2.5)},
      {"s", expr::Value::of_string("hello world")},
      {"list", expr::Value::of_list({expr::Value::of_int(1), expr::Value::of_string("two"), expr::Value::none()})},
      {"map", expr::Value::of_map({{expr::Value::of_string("k"), expr::Value::of_bool(true)}})},
  };
  expr::Budget budget;
  (void)expr::evaluate(*compiled, names, budget);
}

CORVANITE_FUZZ_TARGET(jsonpath, 1 << 16) {
  // The first line is the query; the rest, when it is JSON, the document it runs on.
  std::string_view query_text = input;
  std::optional<reader::Value> document;
  if (auto lines = fuzz::first_line(input)) {
    query_text = lines->first;
    if (auto parsed = reader::parse_json_value(lines->second)) document = std::move(*parsed);
  }
  auto query = jsonpath::parse_query(query_text);
  if (!query) return;
  (void)jsonpath::evaluate(*query, document ? *document : fuzz_document());
}

CORVANITE_FUZZ_TARGET(iregexp, 1 << 16) {
  // The first line is the pattern, the rest the text it is matched against.
  auto lines = fuzz::first_line(input);
  const std::string_view pattern = lines ? lines->first : input;
  const std::string_view text = lines ? lines->second : std::string_view("sample text 123");
  (void)jsonpath::compile_iregexp(pattern);
  (void)jsonpath::iregexp_matches(text, pattern, true);
  (void)jsonpath::iregexp_matches(text, pattern, false);
}

CORVANITE_FUZZ_TARGET(flow_expression, 1 << 16) {
  static const FlowContext context = [] {
    auto values = std::make_shared<FlowContextValues>();
    (*values)["vars"] = nlohmann::ordered_json::parse(R"({"token":"abc","count":3,"list":[1,2,3]})");
    (*values)["previous"] = nlohmann::ordered_json::parse(R"({"status":200,"body":{"items":[{"id":1},{"id":2}]}})");
    return FlowContext(std::move(values));
  }();
  static const nlohmann::ordered_json node_input = nlohmann::ordered_json::parse(R"({"id":7,"name":"x","ok":true})");
  (void)is_bare_jsonpath(input);
  (void)rewrite_flow_expression(input);
  (void)evaluate_flow_value(input, context, node_input);
}

CORVANITE_FUZZ_TARGET(cron, 1 << 12) {
  auto expression = normalize_cron_expression(input);
  if (!expression) return;
  const LocalDateTime after{1'767'225'600, 0, 3600};
  (void)fire_times_after(*expression, after, 5);
}

CORVANITE_FUZZ_TARGET(mock_route_path, 1 << 16) {
  (void)normalize_route_path(input);
  (void)mock_path_pattern(input);
  MockRoute route = new_default_mock_route();
  route.path = std::string(input);
  if (auto compiled = compile_mock_route(route)) (void)match_mock_route(**compiled, "GET", "/users/42/items/a/b");
}

// Inputs a little past the route script's cut of the body (1 MiB), so that a body that
// the cut shortens, through a character or not, is read as it is too.
CORVANITE_FUZZ_TARGET(mock_request, kRouteScriptBodyBytes + (1 << 16)) {
  // "<METHOD> <path>[?query]" on the first line, then header lines, a blank line and the body.
  auto lines = fuzz::first_line(input);
  if (!lines) return;
  const std::string_view request_line = lines->first;
  const auto space = request_line.find(' ');
  if (space == std::string_view::npos) return;
  const std::string_view method = request_line.substr(0, space);
  std::string_view target = request_line.substr(space + 1);
  std::string_view query;
  if (const auto mark = target.find('?'); mark != std::string_view::npos) {
    query = target.substr(mark + 1);
    target = target.substr(0, mark);
  }
  std::vector<KeyValueRow> query_rows;
  for (auto& [key, value] : parse_form_urlencoded(query)) query_rows.push_back(KeyValueRow{{}, key, value, {}, true});
  std::vector<KeyValueRow> header_rows;
  std::string_view rest = lines->second;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    header_rows.push_back(KeyValueRow{{}, std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)), {}, true});
  }
  const std::string expanded_body = fuzz::expand_nesting(rest);
  const std::string_view body = expanded_body;
  // As the mock server reads a body: JSON nested past the bound is text.
  const auto json = parse_json_bounded<nlohmann::ordered_json>(body);
  const nlohmann::ordered_json* json_body = json ? &*json : nullptr;
  static const nlohmann::ordered_json state = nlohmann::ordered_json::parse(R"({"count":2,"last":{"id":"a"}})");
  const MockRequestView request{method, target, query_rows, header_rows, body, json_body};
  // What a route script is given, and its output read back (the body standing for it).
  const RouteScriptRequest script_request = build_script_request(request, {{"id", "7"}}, target, "127.0.0.1");
  nlohmann::ordered_json script_input = nlohmann::ordered_json::object();
  script_input["request"] = route_script_request_json(script_request);
  script_input["state"] = state;
  (void)script_input.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  RouteScriptOutcome outcome;
  read_route_script_output(body, outcome);
  for (const StateOp& op : outcome.ops) {
    MockStateObject object = MockStateObject::from_json(state);
    (void)apply_state_op(object, op);
    (void)object.to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  for (const auto& route : fuzz_routes()) {
    auto parameters = match_mock_route(*route, method, target);
    if (!parameters) continue;
    std::size_t chosen = route->default_response;
    for (const auto& rule : route->rules) {
      bool any = false;
      bool all = true;
      for (const auto& condition : rule.conditions) {
        const bool holds = mock_condition_matches(condition, request, *parameters, &state);
        any = any || holds;
        all = all && holds;
      }
      if (rule.mode == MockMatchMode::Any ? any : all) {
        chosen = rule.response_index;
        break;
      }
    }
    MockResponseVariableSources sources;
    sources.request_id = "mk-fuzz";
    sources.method = method;
    sources.path = target;
    sources.query = query;
    sources.body = body;
    sources.path_parameters = &*parameters;
    sources.query_rows = query_rows;
    sources.header_rows = header_rows;
    sources.json_body = json_body;
    sources.state = &state;
    (void)render_mock_template(mock_response_variables(sources), route->route.responses[chosen].body);
  }
}

CORVANITE_FUZZ_TARGET(response_template, 1 << 16) {
  // The input as a template over a request's variables, and as the JSON body of a
  // webhook request (a "%nest" body expanded) whose variables a fixed template reads.
  static const VariablePairs mock_variables{{"request.method", "POST"}, {"request.path", "/a/b"},
                                            {"request.json.user.name", "Ada"}, {"vars.token", "abc"}};
  (void)render_mock_template(mock_variables, input);
  const std::vector<KeyValueRow> headers{KeyValueRow{{}, "content-type", "application/json", {}, true}};
  WebhookRequestFacts facts;
  facts.hit_id = "hit";
  facts.method = "POST";
  facts.sub_path = "/";
  facts.url = "http://127.0.0.1/wh/inbox/";
  const std::string body = fuzz::expand_nesting(input);
  facts.body = body;
  facts.body_kind = WebhookBodyKind::Json;
  facts.header_rows = headers;
  TemplateContext context = webhook_template_context(webhook_template_variables(facts));
  std::vector<std::string> unresolved;
  (void)resolve_template(context, "{{request.json.a}} {{request.json.items.0.id}} {{request.body}}", unresolved);
  (void)resolve_template(context, input, unresolved);
  // The event a hit's list shows, read from the same body as JSON and as a form.
  (void)detect_event(headers, body, WebhookBodyKind::Json);
  (void)detect_event(headers, body, WebhookBodyKind::Form);
}

CORVANITE_FUZZ_TARGET(route_script_output, 1 << 16) {
  // What a route script left, as the script host hands it back: the input itself, and the
  // input (a "%nest" seed expanded far past every bound) placed wherever a script's values
  // go, a var's and each state change's; what reads is applied to a state as the handler
  // applies it. Whatever the output, the run does not fail for it, and the console lines
  // with the lines of what was left out keep within the call log's lines.
  const std::string value = fuzz::expand_nesting(input);
  const std::string placed = R"({"decision":{"kind":"status","status":201},"vars":{"v":)" + value +
                             R"(},"ops":[{"op":"set","key":"k","value":)" + value +
                             R"(},{"op":"push","key":"k","value":)" + value + R"(}],"logs":[)" + value + "]}";
  for (const std::string_view output : {std::string_view(value), std::string_view(placed)}) {
    RouteScriptOutcome outcome;
    read_route_script_output(output, outcome);
    if (outcome.error || outcome.logs.size() > kRouteScriptLogLines) {
      std::fprintf(stderr, "an output read into an error or %zu lines\n", outcome.logs.size());
      std::abort();
    }
    MockStateObject object;
    for (const StateOp& op : outcome.ops) (void)apply_state_op(object, op);
    (void)object.to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    (void)outcome.vars.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}
