// Mock responses as templates: the response variable list, the two rendering passes, the
// values inserted as they are, and the header rows and body preview of an answer.

#include <regex>
#include <string>
#include <vector>

#include <boost/beast/http/fields.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/mock/answer/answer_headers.h"
#include "core/mock/answer/body_preview.h"
#include "core/mock/answer/response_template.h"
#include "core/processing/templating/json_vars.h"

namespace corvanite {
namespace {

using TemplateJson = nlohmann::ordered_json;

//! One answered request: its parts, kept alive for the sources that refer to them.
struct TemplateRequest {
  // Setting body does not fill json: a test that wants the names under request.json parses the
  // text itself, and one that leaves json unset stands for a body that is not JSON.
  std::string body;
  std::string query = "page=1&page=2";
  MockPathParameters parameters{{"id", "42"}};
  // These rows repeat by hand what query holds as raw text, so the two must be changed together.
  // page comes twice to show that a lookup takes the last value, 2.
  std::vector<KeyValueRow> query_rows{{"", "page", "1", "", true}, {"", "page", "2", "", true}};
  // X-T carries a template as its value, which must come out unrendered. Its name is also the
  // start of x-twice, which the test of filtered lists needs. The two spellings of x-twice share
  // one lower-case variable name, and the later row wins.
  std::vector<KeyValueRow> header_rows{{"", "Host", "localhost:45126", "", true},
                                       {"", "X-API-Key", "k-1", "", true},
                                       {"", "X-T", "{{$uuid}}", "", true},
                                       {"", "x-twice", "first", "", true},
                                       {"", "X-Twice", "second", "", true}};
  std::optional<TemplateJson> json;
  std::optional<TemplateJson> vars;
  std::optional<TemplateJson> state;

  //! With `read_from`, only the pairs a lookup in those texts could read.
  VariablePairs variables(std::span<const std::string_view> read_from = {}) const {
    MockResponseVariableSources sources;
    sources.read_from = read_from;
    sources.request_id = "mk-0123456789abcdef0123456789abcdef";
    sources.method = "POST";
    sources.path = "/users/42";
    sources.url = "http://localhost:45126/users/42?page=1&page=2";
    sources.query = query;
    sources.client_ip = "127.0.0.1";
    sources.route_id = "rt-0123456789";
    sources.route_name = "User";
    sources.body = body;
    sources.path_parameters = &parameters;
    sources.query_rows = query_rows;
    sources.header_rows = header_rows;
    sources.json_body = json ? &*json : nullptr;
    sources.script_vars = vars ? &*vars : nullptr;
    sources.state = state ? &*state : nullptr;
    return mock_response_variables(sources);
  }
  std::string render(std::string_view text) const { return render_mock_template(variables(), text); }
  //! The same over only the pairs a lookup in `text` and in `other` could read.
  std::string render_from_read_pairs(std::string_view text, std::string_view other = "{{request.method}}") const {
    // text comes second, so a filter that looked at the first text alone would drop its pairs and
    // the result would differ from that of render().
    const std::string_view texts[] = {other, text};
    return render_mock_template(variables(texts), text);
  }
};

//! A JSON value nested `levels` deep: {"l1":{"l2":...{"lN":"deep"}}}.
TemplateJson nested(int levels) {
  // Built from the inside out: nested(2) starts as "deep", becomes {"l2":"deep"}, then
  // {"l1":{"l2":"deep"}}. With 0 levels it stays the plain string.
  TemplateJson value = "deep";
  for (int i = levels; i >= 1; --i) value = TemplateJson{{"l" + std::to_string(i), value}};
  return value;
}

std::string path_of_levels(int levels) {
  std::string out = "request.json";
  for (int i = 1; i <= levels; ++i) out += ".l" + std::to_string(i);
  return out;
}

TEST(MockResponseTemplate, TextsRenderFromTheRequestRouteVarsAndState) {
  TemplateRequest request;
  // items has sixty elements, 0 to 59, ten more than get a variable of their own, so index 49
  // resolves and index 50 does not.
  request.body = R"({"user":{"name":"Ada","tags":["a","b"]},"count":3,"count_text":"3","none":null,)"
                 R"("items":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,)"
                 R"(30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59]})";
  request.json = TemplateJson::parse(request.body);
  request.vars = TemplateJson{{"greeting", "hi"}, {"obj", {{"k", 1}}}};
  request.state = TemplateJson::parse(R"({"cart":{"items":["apple"]},"visits":2})");
  const std::string all_items = request.json->at("items").dump();
  struct Case {
    std::string text, expected;
  };
  // An unknown name is treated by its prefix: under request., vars. or state. it renders empty, so
  // request.headers.x-api-key vanishes, while nosuch, route.nosuch and Request.method stay as
  // written, with their braces and inner blanks. Names are case-sensitive, and of repeated rows
  // the last one wins.
  const Case cases[] = {
      {"plain {single} braces and a closing }} stay", "plain {single} braces and a closing }} stay"},
      {"{{request.id}}", "mk-0123456789abcdef0123456789abcdef"},
      {"{{request.method}} {{ request.method }} {{\trequest.method\t}}", "POST POST POST"},
      {"{{request.path}}", "/users/42"},
      {"{{request.url}}", "http://localhost:45126/users/42?page=1&page=2"},
      {"{{request.query}}", "page=1&page=2"},
      {"{{request.ip}}", "127.0.0.1"},
      {"{{route.id}}/{{route.name}}", "rt-0123456789/User"},
      {"{{request.path.id}}={{request.params.id}}", "42=42"},
      {"{{request.query.page}}", "2"},
      {"[{{request.query.size}}]", "[]"},
      {"{{request.header.x-api-key}}", "k-1"},
      {"[{{request.headers.x-api-key}}]", "[]"},
      {"{{request.header.x-twice}}", "second"},
      {"{{request.json.user.name}}", "Ada"},
      {"{{request.json.user.tags}}", R"(["a","b"])"},
      {"{{request.json.user.tags.1}}", "b"},
      {"{{request.json.items.49}}", "49"},
      {"[{{request.json.items.50}}]", "[]"},
      {"{{request.json.items}}", all_items},
      {"{{request.json.count}} {{request.json.count_text}} {{request.json.none}}", "3 3 null"},
      {"{{vars.greeting}} {{vars.obj}} {{vars.obj.k}}", R"(hi {"k":1} 1)"},
      {"{{state.cart.items.0}} {{state.visits}}", "apple 2"},
      {"{{nosuch}} {{ nosuch }}", "{{nosuch}} {{ nosuch }}"},
      {"[{{vars.nosuch}}][{{state.nosuch}}][{{request.nosuch}}]", "[][][]"},
      {"{{ $bar }} {{route.nosuch}}", "{{ $bar }} {{route.nosuch}}"},
      {"{{Request.method}}", "{{Request.method}}"},
      {"{{request.method", "{{request.method"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request.render(c.text), c.expected) << c.text;
    // The filtered list must give the same text as the full one. A pair wrongly left out would
    // show here as an empty string or an unrendered name.
    EXPECT_EQ(request.render_from_read_pairs(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(request.render("{{request.json}}"), request.json->dump());
  EXPECT_EQ(request.render("{{request.body}}"), request.body);
  EXPECT_EQ(request.render_from_read_pairs("{{request.json}}"), request.json->dump());
  EXPECT_EQ(request.render_from_read_pairs("{{request.body}}"), request.body);
}

TEST(MockResponseTemplate, AListForSomeTextsHoldsOnlyThePairsTheirNamesRead) {
  TemplateRequest request;
  request.body = R"({"user":{"name":"Ada"},"n":1})";
  request.json = TemplateJson::parse(request.body);
  const std::string_view texts[] = {R"({"id":"{{request.path.id}}"})", "{{ request.header.x-twice }}",
                                    "{{request.json.user.name}}"};
  std::vector<std::string> names;
  for (const auto& [name, value] : request.variables(texts)) names.push_back(name);
  // Any name a text holds counts: request.path is part of request.path.id, request.header.x-t
  // of request.header.x-twice, request.json of request.json.user.name.
  EXPECT_EQ(names, (std::vector<std::string>{"request.path", "request.path.id", "request.header.x-t",
                                             "request.header.x-twice",
                                             "request.header.x-twice", "request.json", "request.json.user",
                                             "request.json.user.name"}));
  // Without texts, every pair.
  EXPECT_GT(request.variables().size(), names.size() + 10);
}

TEST(MockResponseTemplate, ABodyThatIsNotJson) {
  TemplateRequest request;
  request.body = "plain, not JSON";
  // With json unset, the names under request.json still count as known and give empty text instead
  // of staying in the output.
  EXPECT_EQ(request.render("[{{request.json}}][{{request.json.x}}]"), "[][]");
  EXPECT_EQ(request.render("{{request.body}}"), "plain, not JSON");
  // The body's text: at most 1 MiB, invalid UTF-8 as U+FFFD.
  request.body = std::string(kMockTemplateBodyBytes, 'a') + "TAIL";
  EXPECT_EQ(request.render("{{request.body}}"), std::string(kMockTemplateBodyBytes, 'a'));
  request.body = "bad \xFF byte";
  EXPECT_EQ(request.render("{{request.body}}"), "bad \xEF\xBF\xBD byte");
}

TEST(MockResponseTemplate, JsonEntriesReachSixLevelsBelowTheName) {
  TemplateRequest request;
  request.json = nested(8);
  // Level 0 is the body itself and level 6 the deepest with an entry. Levels 7 and 8 exist in the
  // value but not in the list, so their names render empty.
  for (int levels = 0; levels <= 8; ++levels) {
    const std::string name = path_of_levels(levels);
    const std::string rendered = request.render("{{" + name + "}}");
    if (levels <= 6) {
      EXPECT_FALSE(rendered.empty()) << name;
    } else {
      EXPECT_EQ(rendered, "") << name;
    }
  }
  // The entry at the last level holds the rest of the tree as JSON text, so nothing below it is
  // lost, it just cannot be named.
  EXPECT_EQ(request.render("{{" + path_of_levels(6) + "}}"), R"({"l7":{"l8":"deep"}})");
}

TEST(MockResponseTemplate, AFullListLeavesNoRoomForVars) {
  TemplateRequest request;
  request.vars = TemplateJson{{"x", "set by the script"}};
  EXPECT_EQ(request.render("{{vars.x}}"), "set by the script");
  // Entries 1 to 12 and the JSON body fill the list to 1001 pairs before the vars.
  const std::size_t before_json = request.variables().size() - 1;  // without vars.x
  TemplateJson filler = TemplateJson::object();
  // The parts set here give 18 pairs: nine fixed ones, two for the path parameter, two query rows
  // and five headers. That leaves 1001 - 18 - 1 = 982 members, m0 to m981.
  const std::size_t members = 1001 - before_json - 1;  // the body itself is one pair
  for (std::size_t i = 0; i < members; ++i) filler["m" + std::to_string(i)] = i;
  request.json = filler;
  const VariablePairs variables = request.variables();
  ASSERT_EQ(variables.size(), 1001u);
  EXPECT_EQ(variables.back().first, "request.json.m" + std::to_string(members - 1));
  EXPECT_EQ(request.render("[{{vars.x}}]"), "[]");
}

TEST(MockResponseTemplate, OutsideValuesAreInsertedAsTheyAre) {
  TemplateRequest request;
  request.header_rows.push_back({"", "X-Expr", "{{ 1 + 1 }}", "", true});
  request.vars = TemplateJson{{"copied", "{{$timestamp}}"}};
  request.state = TemplateJson{{"saved", "{{request.method}}"}};
  // These values come from the request, the script and the state. If they were put in before
  // generators and expressions are evaluated, a header sent by a client would be evaluated as part
  // of the template; here its {{$uuid}} has to come out as those literal characters.
  EXPECT_EQ(request.render("{{request.header.x-t}}"), "{{$uuid}}");
  EXPECT_EQ(request.render("{{request.header.x-expr}}"), "{{ 1 + 1 }}");
  EXPECT_EQ(request.render("{{vars.copied}}|{{state.saved}}"), "{{$timestamp}}|{{request.method}}");
  // Templates written in the response itself resolve in full.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // Generated values are made on each render, so the same text gives two different UUIDs. The
  // pattern asks for version 4: a 4 opens the third group and 8, 9, a or b the fourth.
  const std::string fresh = request.render("{{$uuid}}");
  EXPECT_TRUE(std::regex_match(fresh, uuid)) << fresh;
  EXPECT_NE(request.render("{{$uuid}}"), fresh);
  EXPECT_EQ(request.render("{{ 1 + 1 }}"), "2");
}

TEST(MockResponseTemplate, TheVariableListKeepsItsOrder) {
  TemplateRequest request;
  request.json = TemplateJson::parse(R"({"user":{"name":"Ada","tags":["a","b"]},"n":3})");
  request.vars = TemplateJson{{"v", 1}};
  request.state = TemplateJson{{"s", "x"}};
  std::vector<std::string> names;
  for (const auto& [name, value] : request.variables()) names.push_back(name);
  // The order decides two things: of equal names the last wins, so rows must keep the order of the
  // request, and when the list fills up, later entries such as vars are the ones left out. JSON
  // entries run depth first, each container before its members.
  const std::vector<std::string> expected{
      "request.id", "request.method", "request.path", "request.url", "request.query", "request.ip", "route.id",
      "route.name", "request.body", "request.path.id", "request.params.id", "request.query.page",
      "request.query.page", "request.header.host", "request.header.x-api-key", "request.header.x-t",
      "request.header.x-twice", "request.header.x-twice", "request.json", "request.json.user",
      "request.json.user.name", "request.json.user.tags", "request.json.user.tags.0", "request.json.user.tags.1",
      "request.json.n", "vars.v", "state.s"};
  EXPECT_EQ(names, expected);
  const std::string id = new_mock_request_id();
  EXPECT_TRUE(std::regex_match(id, std::regex("mk-[0-9a-f]{32}"))) << id;
  EXPECT_NE(new_mock_request_id(), id);
}

TEST(JsonTemplateVars, FlatteningStopsAtItsBounds) {
  VariablePairs out;
  // The third argument is the depth at which the value itself stands. Pairs are appended to out, a
  // container with its JSON text first and then its members, while a string such as t goes in
  // without quotes.
  flatten_json_vars("x", TemplateJson::parse(R"({"a":[1,{"b":null}],"s":"t"})"), 0, out);
  const VariablePairs expected{{"x", R"({"a":[1,{"b":null}],"s":"t"})"}, {"x.a", R"([1,{"b":null}])"},
                               {"x.a.0", "1"}, {"x.a.1", R"({"b":null})"}, {"x.a.1.b", "null"}, {"x.s", "t"}};
  EXPECT_EQ(out, expected);
  // Scalars at the top, arrays past fifty elements.
  out.clear();
  flatten_json_vars("n", 1.5, 0, out);
  flatten_json_vars("t", true, 0, out);
  EXPECT_EQ(out, (VariablePairs{{"n", "1.5"}, {"t", "true"}}));
  out.clear();
  TemplateJson many = TemplateJson::array();
  for (int i = 0; i < 60; ++i) many.push_back(i);
  flatten_json_vars("a", many, 0, out);
  // One pair for the array and fifty for a.0 to a.49; the last ten elements get none.
  EXPECT_EQ(out.size(), 51u);
  EXPECT_EQ(out.back(), (std::pair<std::string, std::string>{"a.49", "49"}));
  // A list holding more than 1000 pairs takes nothing; one holding 1000 takes one more.
  out.assign(1001, {"f", "v"});
  flatten_json_vars("late", 1, 0, out);
  EXPECT_EQ(out.size(), 1001u);
  out.assign(1000, {"f", "v"});
  // This object would give two pairs, late and late.a. The first brings the list from 1000 to
  // 1001, which leaves no room for the second.
  flatten_json_vars("late", TemplateJson{{"a", 1}}, 0, out);
  EXPECT_EQ(out.size(), 1001u);
  EXPECT_EQ(out.back().first, "late");
  // Depth given by the caller counts toward the six levels.
  out.clear();
  // From depth 0 the same value would give three pairs, d, d.l1 and d.l1.l2.
  flatten_json_vars("d", nested(2), 5, out);
  EXPECT_EQ(out.size(), 2u);  // d and d.l1; d.l1 is at depth 6 and is not opened
}

TEST(JsonTemplateVars, HeaderRowsAreFoundIgnoringCase) {
  const VariablePairs rows{{"Content-Type", "text/plain"}, {"X-A", "1"}};
  EXPECT_TRUE(has_header_row(rows, "content-type"));
  EXPECT_TRUE(has_header_row(rows, "x-a"));
  EXPECT_FALSE(has_header_row(rows, "content-typ"));
  EXPECT_FALSE(has_header_row({}, "x-a"));
}

TEST(MockAnswerHeaders, RowsThatWouldBreakTheHeadAreLeftOut) {
  TemplateRequest request;
  // Rows are checked after rendering, on the text that would be sent: X-Broken holds a line break
  // and X-Del the control byte 7F, Bad Name has a space and one name is empty. A tab and bytes
  // above 7F are allowed in a value.
  const VariablePairs rendered{
      {"X-Id", request.render("{{request.path.id}}")},
      {"X-Broken", request.render("line\r\nInjected: {{request.method}}")},
      {"X-Tab", "a\tb"},
      {"X-Del", "a\x7F"},
      {"X-Utf8", "caf\xC3\xA9"},
      {"Bad Name", "v"},
      {"", "empty name"},
      {"X-Twice", "1"},
      {"x-twice", "2"},
  };
  boost::beast::http::fields headers;
  // Present before the call, to show that append_header_rows adds to a name already there and does
  // not replace its value.
  headers.insert("x-twice", "0");
  append_header_rows(headers, rendered);
  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& field : headers) {
    sent.emplace_back(std::string(field.name_string().data(), field.name_string().size()),
                      std::string(field.value().data(), field.value().size()));
  }
  // Names come out in lower case whatever the row's spelling, while the values keep their bytes.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"x-twice", "0"}, {"x-twice", "1"}, {"x-twice", "2"},
      {"x-id", "42"},   {"x-tab", "a\tb"},   {"x-utf8", "caf\xC3\xA9"}};
  // A row joins the others of its name, after them.
  EXPECT_EQ(sent, expected);
}

TEST(MockAnswerHeaders, CorsRowsEchoTheOrigin) {
  // Without an origin the answer is the same for everyone, so there is a star and no Vary row.
  const VariablePairs star = cors_header_rows("");
  const VariablePairs expected{
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD"},
      {"Access-Control-Expose-Headers", "X-Corvanite-Chaos, X-Corvanite-Mock-Route, X-Corvanite-Mock-Response"},
  };
  EXPECT_EQ(star, expected);
  // A reflected origin makes the answer differ by origin: it says so to caches.
  const VariablePairs reflected = cors_header_rows("http://app.local:3000");
  ASSERT_EQ(reflected.size(), 4u);
  EXPECT_EQ(reflected[0].second, "http://app.local:3000");
  EXPECT_EQ(reflected[3], (std::pair<std::string, std::string>{"Vary", "Origin"}));
}

TEST(MockBodyPreviewText, BoundedAndValidUtf8) {
  struct Case {
    std::string body;
    MockBodyPreview expected;
  };
  const std::string exact(kMockBodyPreviewBytes, 'a');
  // "é" (two bytes) straddling the limit: the kept lead byte becomes U+FFFD.
  const std::string straddling = std::string(kMockBodyPreviewBytes - 1, 'a') + "\xC3\xA9" + std::string(70000, 'b');
  // The limit counts bytes of the body, not of the preview: in the straddling case limit - 1
  // letters and a three-byte U+FFFD make a preview two bytes longer than the limit. The long
  // bodies count as truncated as long as the limit stays below 70000.
  const Case cases[] = {
      {"", {"", false}},
      {"hello", {"hello", false}},
      {exact, {exact, false}},
      {std::string(70000, 'a'), {exact, true}},
      {straddling, {std::string(kMockBodyPreviewBytes - 1, 'a') + "\xEF\xBF\xBD", true}},
      {"\xFF\xFE", {"\xEF\xBF\xBD\xEF\xBF\xBD", false}},
  };
  for (const auto& c : cases) {
    const MockBodyPreview preview = mock_body_preview(c.body);
    EXPECT_EQ(preview.truncated, c.expected.truncated) << c.body.size();
    EXPECT_TRUE(preview == c.expected) << c.body.size();
  }
}

}  // namespace
}  // namespace corvanite
