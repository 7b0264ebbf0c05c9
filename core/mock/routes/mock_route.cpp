#include "core/mock/routes/mock_route.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<MockPredicate>& describe_record(reader::tag<MockPredicate>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockPredicate, target, Presence::Required),
      CORV_FIELD(MockPredicate, key, Presence::Required),
      CORV_FIELD(MockPredicate, op, Presence::Required),
      CORV_FIELD(MockPredicate, value, Presence::Required),
  };
  static constexpr reader::RecordSpec<MockPredicate> kSpec{
      "MockPredicate", kFields,
      "One condition of a rule: `<target> <key> <op> <value>` (`JSON body field active equals true`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockPredicate)

const reader::RecordSpec<MockRule>& describe_record(reader::tag<MockRule>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockRule, id, Presence::Required, "Empty when creating; the server assigns one."),
      CORV_FIELD(MockRule, name, Presence::Required, "Optional label (`Inactive user`), shown in the call log."),
      CORV_FIELD(MockRule, enabled, Presence::Required),
      CORV_FIELD(MockRule, mode, Presence::Required),
      CORV_FIELD(MockRule, conditions, Presence::Required, "At least one."),
      CORV_FIELD(MockRule, response_id, Presence::Required,
                 "`id` of the route response sent when the rule matches."),
  };
  static constexpr reader::RecordSpec<MockRule> kSpec{
      "MockRule", kFields,
      "A route rule: \"when these conditions match, send that response\". A route's rules are checked top to "
      "bottom; the first match wins, otherwise the route's default response is sent."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockRule)

const reader::RecordSpec<MockResponse>& describe_record(reader::tag<MockResponse>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockResponse, id, Presence::Required, "Empty when creating; the server assigns one."),
      CORV_FIELD(MockResponse, name, Presence::Required,
                 "`Success`, `Not found`, ... (matched by `x-mock-response-name`, any case)."),
      CORV_FIELD(MockResponse, status, Presence::Required),
      CORV_FIELD(MockResponse, headers, Presence::Required),
      CORV_FIELD(MockResponse, body, Presence::Required),
      CORV_FIELD(MockResponse, delay_ms, Presence::Required,
                 "Fixed delay before answering (separate from chaos latency). Max 60,000 ms."),
  };
  static constexpr reader::RecordSpec<MockResponse> kSpec{
      "MockResponse", kFields,
      "One response a route can send (Postman calls these *examples*). Header values and the body may use "
      "`{{request.path.id}}`, `{{request.query.page}}`, `{{request.json.user.name}}`, `{{state.<key>}}`, "
      "`{{vars.<name>}}` (set by the route script), `{{$uuid}}`, `{{$timestamp}}`, ... Which response answers is "
      "decided by the route (see [`MockRoute`])."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockResponse)

const reader::RecordSpec<MockRoute>& describe_record(reader::tag<MockRoute>) {
  static constexpr std::array kFields{
      CORV_FIELD(MockRoute, id, Presence::Required, "Empty when creating a route; the server assigns one."),
      CORV_FIELD(MockRoute, name, Presence::Required),
      CORV_FIELD(MockRoute, enabled, Presence::Required),
      CORV_FIELD(MockRoute, method, Presence::Required, "`GET`, `POST`, ... or `ANY`."),
      CORV_FIELD(MockRoute, path, Presence::Required,
                 "`/users/:id`, `/users/{id}`, `/files/{name}.json`, `/static/*` (one segment) or "
                 "`/api/**` (the rest)."),
      CORV_FIELD(MockRoute, responses, Presence::Required, "At least one."),
      CORV_FIELD(MockRoute, rules, Presence::Required,
                 "Checked top to bottom; the first matching rule picks the response."),
      field<&MockRoute::default_response_id>(
          "default_response_id", Presence::Required,
          "Response sent when nothing else picks one (empty or unknown = the first response)."),
      field<&MockRoute::script>(
          "script", Presence::Required,
          "Optional JavaScript run for every request of this route, before the rules. It sees `req` (method, path, "
          "params, query, headers, body, json) and the shared `state`, sets template `vars`, and may "
          "`respond(\"Unauthorized\")`, `respond(404)` or `respond({ status, headers, body })`. Empty = no script."),
      CORV_FIELD(MockRoute, origin, Presence::Required),
      CORV_FIELD(MockRoute, origin_label, Presence::Required,
                 "Collection name or spec title, for display."),
      // Absent and null both read as no origin; it is always written (null when absent).
      field<&MockRoute::origin_id>(
          "origin_id", Presence::Defaulted,
          "Collection id or spec file path; re-importing the same source replaces its routes."),
      CORV_FIELD(MockRoute, hits, Presence::Required,
                 "Requests answered by this route since the server started (not persisted)."),
  };
  static constexpr reader::RecordSpec<MockRoute> kSpec{
      "MockRoute", kFields,
      "One mock route: method + path template \xE2\x86\x92 one of its responses.\n"
      "\n"
      "Which response answers a request, in this order:\n"
      "1. the one asked for with the `x-mock-response-id` / `x-mock-response-name` / `x-mock-response-code`\n"
      "    request header;\n"
      "2. the route [`script`](Self::script), when it calls `respond(...)` (a saved response by name or status,\n"
      "    or a response it builds itself);\n"
      "3. the first enabled [`rules`](Self::rules) entry whose conditions match;\n"
      "4. the default response (`default_response_id`, else the first)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockRoute)

MockRoute new_default_mock_route() {
  MockRoute route;
  route.enabled = true;
  route.method = "GET";
  route.path = "/";
  route.responses.push_back(MockResponse{});
  route.origin = MockRouteOrigin::Manual;
  return route;
}

Result<MockRoute> value_to_mock_route(const reader::Value& v) {
  return reader::read_as<MockRoute>(v, reader::ReadMode::Command);
}

Result<MockRoute> content_to_mock_route(const reader::Value& v) {
  return reader::read_as<MockRoute>(v, reader::ReadMode::Stored);
}

void json_write_mock_route(reader::JsonWriter& w, const MockRoute& route) { reader::Codec<MockRoute>::write(w, route); }

void json_write_mock_routes(reader::JsonWriter& w, std::span<const MockRoute> routes) {
  w.begin_array();
  for (const auto& route : routes) json_write_mock_route(w, route);
  w.end_array();
}

}  // namespace corvanite
