// OpenAPI 3 and Swagger 2 documents turned into mock routes: detection, base paths,
// operation order, the choice and order of responses, bodies from examples and schemas,
// names, and the pretty body with its bare numeric placeholders.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/mock/import/openapi_routes.h"
#include "core/reader/json_parser.h"

namespace corvanite {
namespace {

reader::Value parsed(const std::string& json) {
  auto value = reader::parse_json_value(json, reader::RepeatedKeys::Merge);
  EXPECT_TRUE(value) << json;
  return value ? std::move(*value) : reader::Value{};
}

//! A document with one path and one operation whose `responses` object is `responses`.
std::string one_operation(const std::string& responses, const std::string& path = "/orders/{orderId}") {
  return fmt::format(R"({{"openapi":"3.0.0","paths":{{"{}":{{"get":{{"responses":{}}}}}}}}})", path, responses);
}

ImportedRoutes imported(const std::string& json) {
  auto routes = import_openapi_mock_routes(parsed(json), "spec.json");
  EXPECT_TRUE(routes) << (routes ? "" : routes.error().display());
  return routes ? std::move(*routes) : ImportedRoutes{};
}

std::vector<std::uint16_t> statuses(const MockRoute& route) {
  std::vector<std::uint16_t> out;
  for (const auto& r : route.responses) out.push_back(r.status);
  return out;
}

TEST(OpenapiMockRoutes, DocumentsThatAreNoSpecFailWithTheirMessage) {
  const std::string no_paths = "This file has no `paths`: it is not an OpenAPI / Swagger spec";
  const std::string no_version = "This file is not an OpenAPI 3 / Swagger 2 spec (no `openapi` / `swagger` field)";
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {R"({"openapi":"3.0.0"})", no_paths},
      {R"([1,2])", no_paths},
      {R"({"openapi":"3.0.0","paths":[]})", no_paths},
      {R"({"paths":{}})", no_version},
  };
  for (const auto& c : cases) {
    auto routes = import_openapi_mock_routes(parsed(c.json), "x");
    ASSERT_FALSE(routes) << c.json;
    EXPECT_EQ(routes.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(routes.error().message, c.message) << c.json;
  }
}

TEST(OpenapiMockRoutes, BasePathsAndTheirNotes) {
  const struct {
    std::string head;
    std::string base;
  } cases[] = {
      {R"("basePath":"/api/")", "/api"},
      {R"("basePath":"/")", ""},
      {R"("servers":[{"url":"https://example.org/rest"}])", "/rest"},
      {R"("servers":[{"url":"https://example.org"}])", ""},
      {R"("servers":[{"url":"/rest"}])", "/rest"},
      {R"("servers":[{"url":"https://example.org/{version}/x"}])", ""},
      {R"("servers":[{"url":"https://{host}.example.org/v2"}])", "/v2"},
      {R"("basePath":"/b","servers":[{"url":"/rest"}])", "/b"},
  };
  for (const auto& c : cases) {
    const auto out = imported(fmt::format(R"({{"swagger":"2.0",{},"paths":{{"/pets":{{"get":{{}}}}}}}})", c.head));
    ASSERT_EQ(out.routes.size(), 1u) << c.head;
    EXPECT_EQ(out.routes[0].path, c.base + "/pets") << c.head;
    const std::vector<std::string> notes =
        c.base.empty() ? std::vector<std::string>{}
                       : std::vector<std::string>{fmt::format("Routes are served under the spec's base path {}.", c.base)};
    EXPECT_EQ(out.notes, notes) << c.head;
  }
}

TEST(OpenapiMockRoutes, OperationsComeInPathOrderThenMethodOrder) {
  const auto out = imported(R"({"openapi":"3.1.0","info":{"title":"Shop"},"paths":{
      "/b":{"post":{"summary":"Make"},"parameters":[],"get":{"operationId":"listB"},"trace":{}},
      "/a":{"delete":7},
      "/c":"not an item"}})");
  ASSERT_EQ(out.routes.size(), 3u);
  EXPECT_EQ(out.source_label, "Shop");
  const struct {
    std::string method, path, name;
  } expected[] = {{"GET", "/b", "listB"}, {"POST", "/b", "Make"}, {"DELETE", "/a", "DELETE /a"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out.routes[i].method, expected[i].method);
    EXPECT_EQ(out.routes[i].path, expected[i].path);
    EXPECT_EQ(out.routes[i].name, expected[i].name);
    EXPECT_EQ(out.routes[i].origin, MockRouteOrigin::Openapi);
    EXPECT_EQ(out.routes[i].origin_id, "spec.json");
    EXPECT_EQ(out.routes[i].origin_label, "Shop");
  }
  // An operation that is no object answers the plain 200.
  ASSERT_EQ(out.routes[2].responses.size(), 1u);
  EXPECT_EQ(out.routes[2].responses[0].name, "200 OK");
  EXPECT_TRUE(out.routes[2].responses[0].headers.empty());

  const auto empty = imported(R"({"swagger":"2.0","paths":{}})");
  EXPECT_TRUE(empty.routes.empty());
  EXPECT_EQ(empty.source_label, "OpenAPI spec");
  EXPECT_EQ(empty.notes, std::vector<std::string>{"The spec has no operations."});
}

TEST(OpenapiMockRoutes, ResponsesAreChosenAndOrderedByStatus) {
  // 25 distinct statuses from 820 down to 100: the lowest 2xx (220) first, then the 19
  // lowest of the others.
  std::string many = "{";
  std::vector<std::uint16_t> others;
  for (int i = 24; i >= 0; --i) {
    const auto status = static_cast<std::uint16_t>(100 + i * 30);
    many += fmt::format(R"({}"{}":{{}})", i != 24 ? "," : "", status);
    if (status != 220) others.push_back(status);
  }
  many += "}";
  std::sort(others.begin(), others.end());
  std::vector<std::uint16_t> many_expected{220};
  many_expected.insert(many_expected.end(), others.begin(), others.begin() + 19);
  const struct {
    std::string responses;
    std::vector<std::uint16_t> statuses;
  } cases[] = {
      {R"({"500":{},"404":{}})", {500, 404}},
      {R"({"201":{},"200":{},"204":{}})", {200, 201, 204}},
      {R"({"default":{"description":"Fallback"},"404":{}})", {200, 404}},
      {R"({"2XX":{}})", {200}},
      {R"({"+202":{},"70000":{},"0099":{}})", {202}},
      // Interim statuses are responses as any other from 100 on.
      {R"({"101":{}})", {101}},
      {R"({"200":{},"199":{},"99":{},"100":{},"1000":{}})", {200, 100, 199}},
      {many, many_expected},
  };
  for (const auto& c : cases) {
    const auto out = imported(one_operation(c.responses));
    ASSERT_EQ(out.routes.size(), 1u);
    EXPECT_EQ(statuses(out.routes[0]), c.statuses) << c.responses;
  }
  const auto with_default = imported(one_operation(R"({"default":{"description":"Fallback"},"404":{}})"));
  EXPECT_EQ(with_default.routes[0].responses[0].name, "Fallback");
  EXPECT_EQ(with_default.routes[0].responses[1].name, "404 Not Found");
}

TEST(OpenapiMockRoutes, ResponseNamesFallBackToTheStatusLabel) {
  const std::string long_text(61, 'x');
  const struct {
    std::string response;
    std::string name;
  } cases[] = {
      {R"({"201":{"description":"  Made  "}})", "Made"},
      {R"({"201":{"description":""}})", "201 Created"},
      {R"({"201":{"description":"   "}})", "201 Created"},
      {R"({"201":{"description":")" + long_text + R"("}})", "201 Created"},
      {R"({"299":{"description":7}})", "299"},
  };
  for (const auto& c : cases) {
    const auto out = imported(one_operation(c.response));
    EXPECT_EQ(out.routes.at(0).responses.at(0).name, c.name) << c.response;
  }
}

TEST(OpenapiMockRoutes, BodiesComeFromExamplesAndSchemas) {
  std::string seventy = R"({"type":"object","properties":{)";
  for (int i = 0; i < 70; ++i) seventy += fmt::format(R"({}"p{}":{{"type":"boolean"}})", i ? "," : "", i);
  seventy += "}}";
  const struct {
    std::string what;
    std::string response;  // the "200" response object
    std::string content_type;  // empty: no header
    std::string body;
  } cases[] = {
      {"text/plain string", R"({"content":{"text/plain":{"schema":{"type":"string"}}}})", "text/plain", "string"},
      {"json string", R"({"content":{"application/json":{"schema":{"type":"string"}}}})", "application/json",
       "\"string\""},
      {"first json-like media type", R"({"content":{"text/html":{"example":"<p>"},"application/hal+json":{"example":1}}})",
       "application/hal+json", "1"},
      {"null example", R"({"content":{"application/json":{"example":null,"schema":{"type":"integer"}}}})",
       "application/json", ""},
      {"external example only", R"({"content":{"application/json":{"examples":{"a":{"externalValue":"x.json"}}}}})",
       "application/json", ""},
      {"examples entry value", R"({"content":{"application/json":{"examples":{"a":{"value":{"k":[]}}}}}})",
       "application/json", "{\n  \"k\": []\n}"},
      {"empty content", R"({"content":{}})", "", ""},
      {"swagger schema", R"({"schema":{"type":"number"}})", "application/json", "1.5"},
      {"swagger examples", R"({"examples":{"text/csv":"a,b"},"schema":{"type":"number"}})", "text/csv", "a,b"},
      {"path parameters", R"({"content":{"application/json":{"schema":{"type":"object","properties":{
          "ORDERID":{"type":"integer","example":5},"status":{"type":"string"},
          "ids":{"type":"array","items":{"type":"integer"}}}}}}})",
       "application/json",
       "{\n  \"ORDERID\": {{request.path.orderId}},\n  \"status\": \"active\",\n  \"ids\": [\n    1\n  ]\n}"},
      {"self reference", R"({"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Node"}}}})",
       "application/json", "{\n  \"next\": null\n}"},
      {"external reference", R"({"content":{"application/json":{"schema":{"$ref":"other.yaml#/Pet"}}}})",
       "application/json", ""},
  };
  for (const auto& c : cases) {
    const std::string json = fmt::format(
        R"({{"openapi":"3.0.0","components":{{"schemas":{{"Node":{{"type":"object","properties":{{"next":{{"$ref":"#/components/schemas/Node"}}}}}}}}}},"paths":{{"/orders/{{orderId}}":{{"get":{{"responses":{{"200":{}}}}}}}}}}})",
        c.response);
    const auto out = imported(json);
    ASSERT_EQ(out.routes.size(), 1u) << c.what;
    const MockResponse& r = out.routes[0].responses.at(0);
    if (c.content_type.empty()) {
      EXPECT_TRUE(r.headers.empty()) << c.what;
    } else {
      ASSERT_EQ(r.headers.size(), 1u) << c.what;
      EXPECT_EQ(r.headers[0].key, "Content-Type");
      EXPECT_EQ(r.headers[0].value, c.content_type) << c.what;
    }
    EXPECT_EQ(r.body, c.body) << c.what;
  }
  const auto wide = imported(one_operation(fmt::format(R"({{"200":{{"schema":{}}}}})", seventy)));
  const auto body = reader::parse_json_value(wide.routes.at(0).responses.at(0).body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->members.size(), 60u);
  EXPECT_EQ(body->members.back().key, "p59");
}

TEST(OpenapiMockRoutes, ExampleBodiesArePrettyJsonWithBareMarkedValues) {
  const struct {
    std::string json;
    std::string body;
  } cases[] = {
      {R"({})", "{}"},
      {R"([])", "[]"},
      {R"({"a":1.0,"b":-2,"c":"é\"\\","d":[true,null]})",
       "{\n  \"a\": 1.0,\n  \"b\": -2,\n  \"c\": \"é\\\"\\\\\",\n  \"d\": [\n    true,\n    null\n  ]\n}"},
      {R"({"id":"__QRX_RAW__{{request.path.id}}","n":"__QRX_RAW__"})", "{\n  \"id\": {{request.path.id}},\n  \"n\": \n}"},
      {R"("plain")", "\"plain\""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_example_body(parsed(c.json)), c.body) << c.json;
}

}  // namespace
}  // namespace corvanite
