// The route model's one JSON form: the default route's exact text, the strict reading
// rules in both read modes (a command argument's value and a buffered document), and the
// writer's escaping. The framework's general rules are held by the record conformance
// test; these are the route's own cases.

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/models/mock_server_records.h"
#include "core/mock/routes/mock_route.h"
#include "core/reader/json_parser.h"

namespace corvanite {
namespace {

using RouteJson = nlohmann::ordered_json;

//! A complete route: one response with a header row, one rule with one condition.
RouteJson full_route_json() {
  // Key order here is part of the fixture: ordered_json keeps it through dump(), and the read-back
  // test compares that text with the writer's, so a reordered key would fail it. The response body
  // is JSON inside a JSON string, which puts escaped quotes and a template through the round trip.
  // Every key is present and origin_id is set, so a case can erase or change one thing and leave
  // the rest valid.
  return RouteJson::parse(R"({
    "id": "rt-0123456789", "name": "Users", "enabled": true, "method": "GET", "path": "/users/:id",
    "responses": [{"id": "rs-1", "name": "Success", "status": 200,
                   "headers": [{"id": "h1", "key": "X-A", "value": "1", "description": "", "enabled": true}],
                   "body": "{\"id\":\"{{request.path.id}}\"}", "delay_ms": 0}],
    "rules": [{"id": "rl-1", "name": "vip", "enabled": true, "mode": "all",
               "conditions": [{"target": "header", "key": "x-vip", "op": "equals", "value": "true"}],
               "response_id": "rs-1"}],
    "default_response_id": "rs-1", "script": "", "origin": "manual", "origin_label": "",
    "origin_id": "col-1", "hits": 0})");
}

// Goes through the same writer call that the array writer is checked against, so the expected
// texts below are compared with real output and not with a second formatting of the route.
std::string route_text(const MockRoute& route) {
  reader::JsonWriter w;
  json_write_mock_route(w, route);
  return w.take();
}

//! The route read from the text (repeated keys kept, as a buffered document holds them) in
//! both modes: written back, or the error; both modes must agree.
std::string read_both_ways(const std::string& text) {
  // Keep leaves both copies of a repeated key in the parsed value, so the record readers can
  // refuse them. With Merge the duplicate would be gone before either reader ran.
  auto value = reader::parse_json_value(text, reader::RepeatedKeys::Keep);
  // The prefix keeps a syntax error apart from a reader's message: a case expecting "missing field
  // `hits`" can't pass because its text failed to parse.
  if (!value) return "parse: " + value.error().message;
  auto as_argument = value_to_mock_route(*value);
  auto as_content = content_to_mock_route(*value);
  // Each outcome is either the route's rewritten text or the error message, so one string
  // comparison covers both modes succeeding with equal routes, both failing alike, and one failing
  // alone.
  const std::string argument_outcome = as_argument ? route_text(*as_argument) : as_argument.error().message;
  const std::string content_outcome = as_content ? route_text(*as_content) : as_content.error().message;
  // A mismatch is recorded without ending the test. The argument outcome is still returned, and
  // the caller's own expectation runs on it.
  EXPECT_EQ(argument_outcome, content_outcome) << text;
  if (!as_argument) {
    // The message alone wouldn't show a wrong error kind, so the kind is checked here for each
    // refused text.
    EXPECT_EQ(as_argument.error().kind, CoreErrorKind::SerializationError);
  }
  return argument_outcome;
}

TEST(MockRouteRecords, TheDefaultRouteIsWrittenExactly) {
  // The whole text is pinned, including key order and the explicit null for origin_id. The default
  // route has one response with status 200, and its ids are empty strings, as is
  // default_response_id, so the two already match.
  EXPECT_EQ(route_text(new_default_mock_route()),
            R"({"id":"","name":"","enabled":true,"method":"GET","path":"/","responses":[{"id":"","name":"",)"
            R"("status":200,"headers":[],"body":"","delay_ms":0}],"rules":[],"default_response_id":"","script":"",)"
            R"("origin":"manual","origin_label":"","origin_id":null,"hits":0})");
}

TEST(MockRouteRecords, AFullRouteReadsBackToItsOwnText) {
  const RouteJson json = full_route_json();
  // dump() without arguments writes no spaces, as the writer does, so equal strings mean equal
  // order, spacing and escaping as well as equal values.
  EXPECT_EQ(read_both_ways(json.dump()), json.dump());
  reader::JsonWriter w;
  // Both results are dereferenced unchecked, which is fine only because the line above has already
  // read this same text.
  const MockRoute route = *value_to_mock_route(*reader::parse_json_value(json.dump()));
  const MockRoute routes[] = {route, new_default_mock_route()};
  json_write_mock_routes(w, routes);
  // The array text must be the single-route texts joined by a bare comma, so a list and a lone
  // route can't drift into two forms.
  EXPECT_EQ(w.take(), "[" + json.dump() + "," + route_text(new_default_mock_route()) + "]");
  reader::JsonWriter empty;
  // An empty list still writes its brackets, not null or an empty string.
  json_write_mock_routes(empty, {});
  EXPECT_EQ(empty.take(), "[]");
}

TEST(MockRouteRecords, ReadingIsStrictInBothModes) {
  struct Case {
    std::string what;
    std::function<void(RouteJson&)> change;
    std::optional<std::string> error;  //!< none: the read succeeds
  };
  // The numeric cases sit around the field widths. 70000 is above 65535, the u16 maximum, and
  // 4294967296 is one more than u32 can hold, so both are refused. Status 1000 fits in 16 bits and
  // is read, although it is no usual HTTP status. Names such as `Manual` and `ANY` show that
  // variants are matched by exact case.
  const Case cases[] = {
      {"status as a string", [](RouteJson& r) { r["responses"][0]["status"] = "200"; },
       "invalid type: string \"200\", expected u16"},
      {"status with a fraction", [](RouteJson& r) { r["responses"][0]["status"] = 200.5; },
       "invalid type: floating point `200.5`, expected u16"},
      {"negative status", [](RouteJson& r) { r["responses"][0]["status"] = -1; },
       "invalid value: integer `-1`, expected u16"},
      {"status above 16 bits", [](RouteJson& r) { r["responses"][0]["status"] = 70000; },
       "invalid value: integer `70000`, expected u16"},
      {"status 1000 is the normaliser's to refuse", [](RouteJson& r) { r["responses"][0]["status"] = 1000; },
       std::nullopt},
      {"delay above 32 bits", [](RouteJson& r) { r["responses"][0]["delay_ms"] = 4294967296ull; },
       "invalid value: integer `4294967296`, expected u32"},
      {"hits missing", [](RouteJson& r) { r.erase("hits"); }, "missing field `hits`"},
      {"hits 7 is read", [](RouteJson& r) { r["hits"] = 7; }, std::nullopt},
      {"script missing", [](RouteJson& r) { r.erase("script"); }, "missing field `script`"},
      {"a response's body missing", [](RouteJson& r) { r["responses"][0].erase("body"); }, "missing field `body`"},
      {"a rule's mode missing", [](RouteJson& r) { r["rules"][0].erase("mode"); }, "missing field `mode`"},
      {"a condition's op missing", [](RouteJson& r) { r["rules"][0]["conditions"][0].erase("op"); },
       "missing field `op`"},
      {"a condition's value true", [](RouteJson& r) { r["rules"][0]["conditions"][0]["value"] = true; },
       "invalid type: boolean `true`, expected a string"},
      {"a condition's value \"true\"", [](RouteJson& r) { r["rules"][0]["conditions"][0]["value"] = "true"; },
       std::nullopt},
      {"origin Manual", [](RouteJson& r) { r["origin"] = "Manual"; },
       "unknown variant `Manual`, expected one of `manual`, `collection`, `openapi`"},
      {"origin openapi", [](RouteJson& r) { r["origin"] = "openapi"; }, std::nullopt},
      {"mode ANY", [](RouteJson& r) { r["rules"][0]["mode"] = "ANY"; },
       "unknown variant `ANY`, expected `all` or `any`"},
      {"mode any", [](RouteJson& r) { r["rules"][0]["mode"] = "any"; }, std::nullopt},
      {"target Header", [](RouteJson& r) { r["rules"][0]["conditions"][0]["target"] = "Header"; },
       "unknown variant `Header`, expected one of `path`, `query`, `header`, `json`, `body`, `state`"},
      {"enabled as a string", [](RouteJson& r) { r["enabled"] = "true"; },
       "invalid type: string \"true\", expected a boolean"},
      {"name null", [](RouteJson& r) { r["name"] = nullptr; }, "invalid type: null, expected a string"},
      {"method as a number", [](RouteJson& r) { r["method"] = 1; }, "invalid type: integer `1`, expected a string"},
      {"responses as an object", [](RouteJson& r) { r["responses"] = RouteJson::object(); },
       "invalid type: map, expected a sequence"},
      {"a response that is text", [](RouteJson& r) { r["responses"][0] = "x"; },
       "invalid type: string \"x\", expected struct MockResponse"},
      {"a header row without its value", [](RouteJson& r) { r["responses"][0]["headers"][0].erase("value"); },
       "missing field `value`"},
      {"origin_id missing", [](RouteJson& r) { r.erase("origin_id"); }, std::nullopt},
      {"origin_id null", [](RouteJson& r) { r["origin_id"] = nullptr; }, std::nullopt},
      {"origin_id a number", [](RouteJson& r) { r["origin_id"] = 5; }, "invalid type: integer `5`, expected a string"},
      {"an unknown key", [](RouteJson& r) { r["color"] = RouteJson::array({1, 2}); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so one case's change can't leak into the next. With a shared
    // document, the erased `hits` would make every later case report that field.
    RouteJson json = full_route_json();
    c.change(json);
    // The changed document goes through text again, so the reader sees numbers and types as the
    // parser yields them and not as the test set them.
    const std::string outcome = read_both_ways(json.dump());
    if (c.error) {
      // Compared in full, because the message names the offending value and the expected type, for
      // example string "200" against u16.
      EXPECT_EQ(outcome, *c.error);
    } else {
      // A route's text opens with a brace and the readers' messages open with a word, so the first
      // character is enough to tell success from refusal. The streamed outcome shows the message
      // when it fails.
      EXPECT_EQ(outcome.front(), '{') << outcome;
    }
  }
  // Route objects that are not objects at all.
  EXPECT_EQ(read_both_ways("\"x\""), "invalid type: string \"x\", expected struct MockRoute");
  // Null is accepted for origin_id inside a route but not in place of the route itself.
  EXPECT_EQ(read_both_ways("null"), "invalid type: null, expected struct MockRoute");
}

TEST(MockRouteRecords, WhatTheReaderKeepsAndDrops) {
  // For valid documents only: both results are dereferenced without a check. It uses the argument
  // reader alone, since agreement between the modes is tested above.
  auto read = [](const RouteJson& json) { return *value_to_mock_route(*reader::parse_json_value(json.dump())); };
  RouteJson json = full_route_json();
  json.erase("origin_id");
  json["color"] = "red";
  const MockRoute without_origin = read(json);
  EXPECT_EQ(without_origin.origin_id, std::nullopt);
  const std::string written = route_text(without_origin);
  // Reading and writing back turns an absent origin_id into an explicit null, so the written form
  // has the key either way.
  EXPECT_NE(written.find(R"("origin_label":"","origin_id":null,"hits":0})"), std::string::npos) << written;
  EXPECT_EQ(written.find("color"), std::string::npos);

  // The erased key comes back at the end of the ordered document, after `color`, so this also
  // shows that the reader doesn't depend on key order.
  json["origin_id"] = nullptr;
  // Whole records are compared: absent and null must give the same route, not merely the same
  // origin_id.
  EXPECT_EQ(read(json), without_origin);
  json["hits"] = 7;
  EXPECT_EQ(read(json).hits, 7u);

  // A header row without id, description and enabled takes their defaults.
  json["responses"][0]["headers"] = RouteJson::parse(R"([{"key":"X-B","value":"2"}])");
  // The fields stand in the order id, key, value, description, enabled. A row that doesn't mention
  // enabled is switched on, while the two missing texts become empty.
  EXPECT_EQ(read(json).responses[0].headers, (std::vector<KeyValueRow>{{"", "X-B", "2", "", true}}));
}

TEST(MockRouteRecords, NameGivenTwiceIsRefusedWhereTheDocumentKeepsBoth) {
  const std::string text = R"({"name":"a","name":"b"})";
  // Nearly all required fields are missing here too, yet the repeated name is what gets reported.
  EXPECT_EQ(read_both_ways(text), "duplicate field `name`");
  // The duplicate is found before a missing field is looked for.
  const std::string nested =
      R"({"id":"","name":"","enabled":true,"method":"GET","path":"/","responses":[{"id":"","id":"x"}]})";
  // Here the repeat is one level down. The response lacks its name and the route lacks its rules,
  // and the inner duplicate still wins.
  EXPECT_EQ(read_both_ways(nested), "duplicate field `id`");
  // A command argument's text merges repeated keys as it is parsed (the last wins), as for
  // every command argument, so the record never sees two.
  RouteJson json = full_route_json();
  std::string twice = json.dump();
  // 14 is the length of `"name":"Users"`, so exactly that pair is swapped for two pairs. Changing
  // the fixture's route name means changing this count as well.
  twice.replace(twice.find(R"("name":"Users")"), 14, R"("name":"Users","name":"Again")");
  auto merged = reader::parse_json_value(twice, reader::RepeatedKeys::Merge);
  ASSERT_TRUE(merged);
  EXPECT_EQ(value_to_mock_route(*merged)->name, "Again");
}

TEST(MockRouteRecords, TextsAreEscapedAsJsonAndUtf8IsWrittenAsItsBytes) {
  MockRoute route = new_default_mock_route();
  // A hex escape in a C++ literal takes every hex digit that follows it, so the spaces after \xA9
  // and \x01 matter: a letter from a to f placed there would become part of the escape. \xC3\xA9
  // are the two UTF-8 bytes of é.
  route.name = "line\nbreak \"quoted\" caf\xC3\xA9 \x01 tab\t\\";
  const std::string written = route_text(route);
  EXPECT_NE(written.find(R"("name":"line\nbreak \"quoted\" café \u0001 tab\t\\")"), std::string::npos) << written;
}

TEST(MockServerRecords, StatusIsWrittenCompactWithNullsForAbsentValues) {
  MockServerStatus status;
  // Filled by position, so the order of the fields counts: id, name, port, listen_all, cors,
  // delay_ms, autostart, collection_id. The two neighbouring true values would hide a swap of
  // listen_all and cors.
  status.config = {"ms-0123456789", "Shop", 45126, true, true, 0, false, std::nullopt};
  status.running = true;
  status.base_url = "http://127.0.0.1:45126";
  // Requests, matched and unmatched, in that order. Three different numbers make a mixed-up pair
  // visible in the text.
  status.stats = {3, 2, 1};
  status.route_count = 4;
  status.enabled_route_count = 3;
  status.active_connections = 1;
  EXPECT_EQ(mock_server_status_json(status),
            R"({"config":{"id":"ms-0123456789","name":"Shop","port":45126,"listen_all":true,"cors":true,)"
            R"("delay_ms":0,"autostart":false,"collection_id":null},"running":true,)"
            R"("base_url":"http://127.0.0.1:45126","error":null,"stats":{"requests":3,"matched":2,"unmatched":1},)"
            R"("route_count":4,"enabled_route_count":3,"active_connections":1})");
  // The same status is reused with both optional values now set, so the nulls seen above must turn
  // into quoted strings.
  status.error = "Port 45126 is already in use by another program. Pick another port in this mock server's settings.";
  status.config.collection_id = "col-1";
  const std::string written = mock_server_status_json(status);
  EXPECT_NE(written.find(R"("collection_id":"col-1")"), std::string::npos);
  EXPECT_NE(written.find(R"("error":"Port 45126 is already in use)"), std::string::npos);
}

TEST(MockServerRecords, ConfigReadsItsNullableCollectionEitherWay) {
  // Left without its closing brace, so each pass of the loop can end the object its own way, with
  // or without the collection key.
  const std::string base =
      R"({"id":"ms-1","name":"A","port":1,"listen_all":false,"cors":true,"delay_ms":999999,"autostart":false)";
  for (const std::string& text : {base + "}", base + R"(,"collection_id":null})"}) {
    auto config = deserialize_mock_server_config(*reader::parse_json_value(text));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->collection_id, std::nullopt);
    EXPECT_EQ(config->delay_ms, 999999u);  // the reader applies no limits
    // Both inputs are written back with the null in place, so the absent form doesn't survive a
    // round trip.
    EXPECT_NE(reader::to_json_text(*config).find(R"("collection_id":null)"), std::string::npos);
  }
  const std::string without_cors =
      R"({"id":"ms-1","name":"A","port":1,"listen_all":false,"delay_ms":0,"autostart":false})";
  // Unlike collection_id, cors has no default, so leaving it out is an error. This goes through
  // the content reader, where the loop above used the argument reader.
  EXPECT_EQ(deserialize_mock_server_config_content(*reader::parse_json_value(without_cors)).error().message,
            "missing field `cors`");
}

}  // namespace
}  // namespace corvanite
