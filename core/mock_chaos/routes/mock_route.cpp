/*
 * Describes the parts of a mock route as tables of JSON names and struct members, and reads and
 * writes routes through those tables. A route holds responses and rules, and a rule holds
 * predicates, so the four records nest into one JSON document. The two read functions differ only
 * in their read mode, and the write functions go through the route's codec. Because reading and
 * writing share one table per record, a member's name is stated once for both directions.
 */
#include "core/mock_chaos/routes/mock_route.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

// The tag argument only selects the overload by its type. The result refers to a static object, so
// it stays valid for the program's whole life and callers need not copy it.
const reader::RecordSpec<MockPredicate>& describe_record(reader::tag<MockPredicate>) {
  // Each entry ties a member pointer to the name used in JSON. The struct member can be renamed
  // freely, but changing the quoted text changes the format that is read and written. All four
  // members are required, also for an operator that has no use for `value`.
  static constexpr std::array kFields{
      field<&MockPredicate::target>("target", Presence::Required),
      field<&MockPredicate::key>("key", Presence::Required),
      field<&MockPredicate::op>("op", Presence::Required),
      field<&MockPredicate::value>("value", Presence::Required),
  };
  static constexpr reader::RecordSpec<MockPredicate> kSpec{
      "MockPredicate", kFields,
      "One condition of a rule: `<target> <key> <op> <value>` (`JSON body field active equals true`)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockPredicate)

const reader::RecordSpec<MockRule>& describe_record(reader::tag<MockRule>) {
  // `response_id` refers to a response of the route by its id, not by its position, so reordering
  // the responses leaves rules intact, while giving a response a new id means updating the rules
  // that name it.
  static constexpr std::array kFields{
      field<&MockRule::id>("id", Presence::Required, "Empty when creating; the server assigns one."),
      field<&MockRule::name>("name", Presence::Required, "Optional label (`Inactive user`), shown in the call log."),
      field<&MockRule::enabled>("enabled", Presence::Required),
      field<&MockRule::mode>("mode", Presence::Required),
      field<&MockRule::conditions>("conditions", Presence::Required, "At least one."),
      field<&MockRule::response_id>("response_id", Presence::Required,
                                    "`id` of the route response sent when the rule matches."),
  };
  // Since the first match wins, the order of the rules is part of the data: with two rules that
  // both match, swapping them changes the response sent. Code that copies or edits the list has to
  // keep its order.
  static constexpr reader::RecordSpec<MockRule> kSpec{
      "MockRule", kFields,
      "A route rule: \"when these conditions match, send that response\". A route's rules are checked top to "
      "bottom; the first match wins, otherwise the route's default response is sent."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(MockRule)

const reader::RecordSpec<MockResponse>& describe_record(reader::tag<MockResponse>) {
  // The 60,000 ms in the delay's text is wording for the description, not a check made by this
  // table, so it has to be kept in step with the limit wherever that is applied.
  static constexpr std::array kFields{
      field<&MockResponse::id>("id", Presence::Required, "Empty when creating; the server assigns one."),
      field<&MockResponse::name>("name", Presence::Required,
                                 "`Success`, `Not found`, ... (matched by `x-mock-response-name`, any case)."),
      field<&MockResponse::status>("status", Presence::Required),
      field<&MockResponse::headers>("headers", Presence::Required),
      field<&MockResponse::body>("body", Presence::Required),
      field<&MockResponse::delay_ms>("delay_ms", Presence::Required,
                                     "Fixed delay before answering (separate from chaos latency). Max 60,000 ms."),
  };
  // The text is a string literal carried by the spec, not a comment, so the placeholders in it
  // belong to what the program describes to others. When a family of template names is added or
  // renamed, this list needs the same change.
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
  // The same table serves commands and stored routes, so renaming a JSON member here affects both
  // the callers that send routes and the routes already saved.
  static constexpr std::array kFields{
      field<&MockRoute::id>("id", Presence::Required, "Empty when creating a route; the server assigns one."),
      field<&MockRoute::name>("name", Presence::Required),
      field<&MockRoute::enabled>("enabled", Presence::Required),
      field<&MockRoute::method>("method", Presence::Required, "`GET`, `POST`, ... or `ANY`."),
      field<&MockRoute::path>("path", Presence::Required,
                              "`/users/:id`, `/users/{id}`, `/files/{name}.json`, `/static/*` (one segment) or "
                              "`/api/**` (the rest)."),
      field<&MockRoute::responses>("responses", Presence::Required, "At least one."),
      field<&MockRoute::rules>("rules", Presence::Required,
                               "Checked top to bottom; the first matching rule picks the response."),
      field<&MockRoute::default_response_id>(
          "default_response_id", Presence::Required,
          "Response sent when nothing else picks one (empty or unknown = the first response)."),
      field<&MockRoute::script>(
          "script", Presence::Required,
          "Optional JavaScript run for every request of this route, before the rules. It sees `req` (method, path, "
          "params, query, headers, body, json) and the shared `state`, sets template `vars`, and may "
          "`respond(\"Unauthorized\")`, `respond(404)` or `respond({ status, headers, body })`. Empty = no script."),
      field<&MockRoute::origin>("origin", Presence::Required),
      field<&MockRoute::origin_label>("origin_label", Presence::Required,
                                      "Collection name or spec title, for display."),
      // Absent and null both read as no origin; it is always written (null when absent).
      field<&MockRoute::origin_id>(
          "origin_id", Presence::Defaulted,
          "Collection id or spec file path; re-importing the same source replaces its routes."),
      field<&MockRoute::hits>("hits", Presence::Required,
                              "Requests answered by this route since the server started (not persisted)."),
  };
  // The escaped bytes are the UTF-8 form of an arrow; written this way, the text does not depend
  // on the encoding the source is compiled with. The numbered order repeats in words what the
  // request handling decides, so the two have to change together.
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
  // Only the members that need a particular start value are set; the others, such as `id` and
  // `name`, keep the struct's own defaults. The id is assigned when the route is created.
  MockRoute route;
  route.enabled = true;
  route.method = "GET";
  route.path = "/";
  // A route needs at least one response. With no default response named, the first one answers, so
  // this single entry is what a new route sends.
  route.responses.push_back(MockResponse{});
  route.origin = MockRouteOrigin::Manual;
  return route;
}

Result<MockRoute> value_to_mock_route(const reader::Value& v) {
  // Command mode is for a route handed in by a caller; text from storage goes through
  // content_to_mock_route instead. A failed read comes back as the error of the Result, with no
  // partly filled route.
  return reader::read_as<MockRoute>(v, reader::ReadMode::Command);
}

Result<MockRoute> content_to_mock_route(const reader::Value& v) {
  // Same record and same table as above, read under the rules for stored content.
  return reader::read_as<MockRoute>(v, reader::ReadMode::Stored);
}

void json_write_mock_route(reader::JsonWriter& w, const MockRoute& route) { reader::Codec<MockRoute>::write(w, route); }

void json_write_mock_routes(reader::JsonWriter& w, std::span<const MockRoute> routes) {
  // The brackets are written outside the loop, so an empty span gives `[]`, and the routes come
  // out in the order of the span.
  w.begin_array();
  for (const auto& route : routes) json_write_mock_route(w, route);
  w.end_array();
}

}  // namespace corvanite
