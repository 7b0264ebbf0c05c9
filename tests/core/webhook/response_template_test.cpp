// What an inbox answers to one captured request: the template variables of the request,
// the rendered rows and body, the CORS and hit-id rows, the status repair and the delay cap.

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/processing/templating/json_vars.h"
#include "core/util/json_text.h"
#include "core/webhook/response_template.h"

namespace corvanite {
namespace {

constexpr std::string_view kHitId = "wh-0123456789abcdef0123456789abcdef";

KeyValueRow row(std::string key, std::string value, bool enabled = true) {
  return KeyValueRow{"", std::move(key), std::move(value), "", enabled};
}

//! One captured request, with the storage that its facts refer to.
struct CapturedRequest {
  std::string method = "POST";
  std::string sub_path = "/events";
  std::string query;
  std::string body;
  WebhookBodyKind kind = WebhookBodyKind::Empty;
  std::vector<KeyValueRow> headers;

  WebhookRequestFacts facts() const {
    WebhookRequestFacts facts;
    facts.hit_id = kHitId;
    facts.method = method;
    facts.sub_path = sub_path;
    facts.url = "http://127.0.0.1:45125/wh/default/events";
    facts.query = query;
    facts.client_ip = "127.0.0.1";
    facts.inbox_id = "default";
    facts.inbox_name = "Default Inbox";
    facts.body = body;
    facts.body_kind = kind;
    facts.header_rows = headers;
    return facts;
  }

  VariablePairs variables() const { return webhook_template_variables(facts()); }

  RenderedResponse answer(const WebhookResponseTemplate& response) const {
    TemplateContext context = webhook_template_context(variables());
    return render_webhook_response(response, context, headers, kHitId);
  }

  //! The body of the answer to a template whose body is `text`.
  std::string rendered_body(const std::string& text) const {
    WebhookResponseTemplate response;
    response.body = text;
    return answer(response).body;
  }
};

std::optional<std::string> variable(const VariablePairs& pairs, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : pairs) {
    if (key == name) found = value;  // the last of a name wins, as in the context
  }
  return found;
}

std::vector<std::string> header_lines(const RenderedResponse& rendered) {
  std::vector<std::string> lines;
  for (const auto& header : rendered.headers) {
    EXPECT_TRUE(header.enabled);
    EXPECT_TRUE(header.id.empty() && header.description.empty()) << header.key;
    lines.push_back(header.key + ": " + header.value);
  }
  return lines;
}

TEST(WebhookTemplateVariables, RequestFactsInTheirFixedOrder) {
  CapturedRequest request;
  request.query = "a=1&b=%7B%7Bx%7D%7D&a=2";
  request.headers = {row("content-type", "application/json"), row("x-a", "1"), row("x-a", "2")};
  request.body = R"({"user":{"name":"x1"}})";
  request.kind = WebhookBodyKind::Json;
  const VariablePairs expected{
      {"request.id", std::string(kHitId)},
      {"request.method", "POST"},
      {"request.path", "/events"},
      {"request.url", "http://127.0.0.1:45125/wh/default/events"},
      {"request.query", "a=1&b=%7B%7Bx%7D%7D&a=2"},
      {"request.ip", "127.0.0.1"},
      {"inbox.id", "default"},
      {"inbox.name", "Default Inbox"},
      {"request.body", R"({"user":{"name":"x1"}})"},
      {"request.query.a", "1"},
      {"request.query.b", "{{x}}"},
      {"request.query.a", "2"},
      {"request.header.content-type", "application/json"},
      {"request.header.x-a", "1"},
      {"request.header.x-a", "2"},
      {"request.json", R"({"user":{"name":"x1"}})"},
      {"request.json.user", R"({"name":"x1"})"},
      {"request.json.user.name", "x1"},
  };
  EXPECT_EQ(request.variables(), expected);
}

TEST(WebhookTemplateVariables, BodyTextAndJsonEntries) {
  // The body variable holds the first MiB; a character cut there becomes U+FFFD.
  CapturedRequest cut;
  cut.body = std::string(kWebhookTemplateBodyBytes - 1, 'a') + "\xC3\xA9" + "tail";
  cut.kind = WebhookBodyKind::Text;
  EXPECT_EQ(variable(cut.variables(), "request.body"),
            std::string(kWebhookTemplateBodyBytes - 1, 'a') + "\xEF\xBF\xBD");

  struct Case {
    std::string what;
    std::string body;
    WebhookBodyKind kind;
    std::optional<std::string> json;  //!< request.json, none when absent
  };
  const std::vector<Case> cases{
      {"object", R"({ "a" : [1, 2.5, "x"] })", WebhookBodyKind::Json, R"({"a":[1,2.5,"x"]})"},
      {"string body is its text", R"("plain")", WebhookBodyKind::Json, "plain"},
      {"json kind that does not parse", R"({"a":)", WebhookBodyKind::Json, std::nullopt},
      {"parsable text of another kind", R"({"a":1})", WebhookBodyKind::Text, std::nullopt},
      {"empty body", "", WebhookBodyKind::Empty, std::nullopt},
  };
  for (const auto& c : cases) {
    CapturedRequest request;
    request.body = c.body;
    request.kind = c.kind;
    EXPECT_EQ(variable(request.variables(), "request.json"), c.json) << c.what;
  }
}

TEST(WebhookTemplateVariables, JsonBodiesNestedPastTheBoundAreText) {
  constexpr std::size_t kDepth = 100'000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  // A member after a deep one: building the ordered object would copy the deep value.
  const std::string bodies[] = {deep, R"({"a":)" + deep + R"(,"b":1})",
                                std::string(129, '[') + std::string(129, ']')};
  for (const auto& body : bodies) {
    CapturedRequest request;
    request.body = body;
    request.kind = WebhookBodyKind::Json;
    for (const auto& [name, value] : request.variables()) EXPECT_FALSE(name.starts_with("request.json")) << name;
    EXPECT_EQ(request.rendered_body("{{request.json.0}}|{{request.json.b}}"), "{{request.json.0}}|{{request.json.b}}");
  }
  // At the bound the body is JSON, flattened through its first levels only.
  CapturedRequest request;
  request.body = std::string(128, '[') + std::string(128, ']');
  request.kind = WebhookBodyKind::Json;
  EXPECT_EQ(variable(request.variables(), "request.json.0.0.0.0.0.0"),
            std::string(122, '[') + std::string(122, ']'));
}

TEST(WebhookResponseRendering, TemplatesSeeTheRequestAndNothingElse) {
  CapturedRequest request;
  request.query = "a=1&a=2";
  request.headers = {row("x-github-event", "push"), row("x-echo", "{{$uuid}}")};
  request.body = R"({"user":{"name":"x1"},"items":["first","second"],"note":"{{$uuid}}"})";
  request.kind = WebhookBodyKind::Json;
  struct Case {
    std::string template_body;
    std::string rendered;
  };
  const std::vector<Case> cases{
      {R"({"id":"{{request.id}}","method":"{{request.method}}"})",
       R"({"id":")" + std::string(kHitId) + R"(","method":"POST"})"},
      {"{{request.json.user.name}}", "x1"},
      {"{{request.json.items.0}}", "first"},
      {"{{request.json}}", R"({"user":{"name":"x1"},"items":["first","second"],"note":"{{$uuid}}"})"},
      {"{{request.header.x-github-event}}", "push"},
      {"{{request.query.a}}", "2"},
      {"{{ inbox.id }}/{{inbox.name}}", "default/Default Inbox"},
      {"{{nope}}", "{{nope}}"},
      {"{{baseUrl}} {{globalToken}}", "{{baseUrl}} {{globalToken}}"},
      // What a sender wrote stays as written, templates included.
      {"{{request.body}}", request.body},
      {"{{request.json.note}}|{{request.header.x-echo}}", "{{$uuid}}|{{$uuid}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(request.rendered_body(c.template_body), c.rendered) << c.template_body;

  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string first = request.rendered_body("{{$uuid}}");
  const std::string second = request.rendered_body("{{$uuid}}");
  EXPECT_TRUE(std::regex_match(first, uuid)) << first;
  EXPECT_TRUE(std::regex_match(second, uuid)) << second;
  EXPECT_NE(first, second);
}

TEST(WebhookResponseRendering, StatusRepairAndDelayCap) {
  struct Case {
    std::uint16_t status;
    std::uint32_t delay_ms;
    std::uint16_t sent_status;
    std::uint32_t waited_ms;
  };
  const std::vector<Case> cases{
      {0, 0, 200, 0},         {99, 1, 200, 1},          {100, 60'000, 100, 60'000},
      {999, 60'001, 999, 60'000}, {1000, 90'000, 200, 60'000}, {204, 5, 204, 5},
  };
  const CapturedRequest request;
  for (const auto& c : cases) {
    WebhookResponseTemplate response;
    response.status = c.status;
    response.delay_ms = c.delay_ms;
    const RenderedResponse rendered = request.answer(response);
    EXPECT_EQ(rendered.status, c.sent_status) << c.status;
    EXPECT_EQ(rendered.delay_ms, c.waited_ms) << c.delay_ms;
  }
}

TEST(WebhookResponseRendering, HeaderRowsCorsAndHitId) {
  const std::string all_methods(kCorsAllowedMethods);
  const std::string hit_line = "X-Corvanite-Hit-Id: " + std::string(kHitId);
  struct Case {
    std::string what;
    std::vector<KeyValueRow> template_rows;
    bool cors;
    std::vector<KeyValueRow> request_headers;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases{
      {"rows trimmed, rendered, skipped",
       {row(" X-Trace ", "{{request.method}}"), row("X-Off", "1", false), row("  ", "blank"),
        row("X-{{request.method}}", "kept"), row("X-Empty", "")},
       false,
       {},
       {"X-Trace: POST", "X-{{request.method}}: kept", "X-Empty: ", hit_line}},
      {"cors without origin",
       {row("Content-Type", "application/json")},
       true,
       {},
       {"Content-Type: application/json", "Access-Control-Allow-Origin: *",
        "Access-Control-Allow-Methods: " + all_methods, "Access-Control-Allow-Headers: *", hit_line}},
      {"cors echoes origin and requested headers",
       {},
       true,
       {row("origin", "http://localhost:5173"), row("origin", "http://second"),
        row("access-control-request-headers", "x-custom,\tcontent-type")},
       {"Access-Control-Allow-Origin: http://localhost:5173", "Access-Control-Allow-Methods: " + all_methods,
        "Access-Control-Allow-Headers: x-custom,\tcontent-type", hit_line}},
      {"unprintable values are not echoed",
       {},
       true,
       {row("origin", "http://caf\xC3\xA9"), row("access-control-request-headers", "x\x01y")},
       {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: " + all_methods,
        "Access-Control-Allow-Headers: *", hit_line}},
      {"template origin row stands",
       {row("access-control-allow-origin", "{{request.header.origin}}"),
        row("ACCESS-CONTROL-ALLOW-HEADERS", "x-one")},
       true,
       {row("origin", "http://a.test")},
       {"access-control-allow-origin: http://a.test", "ACCESS-CONTROL-ALLOW-HEADERS: x-one",
        "Access-Control-Allow-Methods: " + all_methods, hit_line}},
      {"disabled template row does not stand in",
       {row("Access-Control-Allow-Origin", "x", false)},
       true,
       {},
       {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: " + all_methods,
        "Access-Control-Allow-Headers: *", hit_line}},
      {"cors off adds only the hit id", {}, false, {row("origin", "http://a.test")}, {hit_line}},
      {"a template hit-id row is sent too",
       {row("X-Corvanite-Hit-Id", "mine")},
       false,
       {},
       {"X-Corvanite-Hit-Id: mine", hit_line}},
  };
  for (const auto& c : cases) {
    CapturedRequest request;
    request.headers = c.request_headers;
    WebhookResponseTemplate response;
    response.headers = c.template_rows;
    response.cors = c.cors;
    EXPECT_EQ(header_lines(request.answer(response)), c.sent) << c.what;
  }
}

TEST(WebhookResponseRendering, DefaultTemplateAnswer) {
  const CapturedRequest request;
  const RenderedResponse rendered = request.answer(default_response_template());
  EXPECT_EQ(rendered.status, 200);
  EXPECT_EQ(rendered.body, R"({"received": true})");
  EXPECT_EQ(rendered.delay_ms, 0u);
  EXPECT_EQ(header_lines(rendered),
            (std::vector<std::string>{"Content-Type: application/json", "Access-Control-Allow-Origin: *",
                                      "Access-Control-Allow-Methods: " + std::string(kCorsAllowedMethods),
                                      "Access-Control-Allow-Headers: *",
                                      "X-Corvanite-Hit-Id: " + std::string(kHitId)}));
}

TEST(CompactJsonAnyDepth, WritesWhatTheRecursiveWriterWrites) {
  const std::vector<std::string> texts{
      "null", "true", "-0", "1.5e300", "\"caf\\u00e9 \\n \\\"q\\\"\"", "[]", "{}", "[[],{}]",
      R"({"b":1,"a":[1,{"x":null,"y":[true,false]}],"":"empty key","k\"ey":"v"})",
      R"([{"a":{"b":{"c":[1,[2,[3]]]}}}])",
  };
  for (const auto& text : texts) {
    const auto value = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(dump_compact_any_depth(value), dump_compact(value)) << text;
  }
  // Invalid UTF-8 is replaced as dump_compact replaces it, in keys and values alike.
  nlohmann::ordered_json bad = nlohmann::ordered_json::object();
  bad["k\xFF"] = "v\xFE";
  EXPECT_EQ(dump_compact_any_depth(bad), dump_compact(bad));
}

}  // namespace
}  // namespace corvanite
