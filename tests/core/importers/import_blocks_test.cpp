// The shared importer pieces: ids, rows, header lines, templates, body languages, the
// body-text rule, the last tidying step, and the form-urlencoded parser they read with.

#include <regex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/importers/common/import_blocks.h"
#include "core/importers/common/importer_steps.h"
#include "core/url/form_urlencoded.h"

namespace corvanite::importers {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ImportBlocksTest, IdsAreFreshAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_import_id("tab");
    EXPECT_TRUE(std::regex_match(id, std::regex("tab-[0-9a-f]{12}"))) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(new_imported_request("   ").name, "Untitled Request");
  EXPECT_EQ(new_imported_request(" Login\xE2\x80\x83").name, "Login");
  EXPECT_TRUE(new_imported_request("x").network_inherit);
}

TEST(ImportBlocksTest, QueryRowsStayEncoded) {
  auto rows = [](std::string_view url) {
    Pairs out;
    for (const auto& row : query_rows_from_url(url)) {
      EXPECT_TRUE(row.id.starts_with("p-"));
      out.emplace_back(row.key, row.value);
    }
    return out;
  };
  EXPECT_EQ(rows("http://h/p?a=1&b=x%20y#c=3"), (Pairs{{"a", "1"}, {"b", "x%20y"}}));
  EXPECT_EQ(rows("http://h/p?"), Pairs{});
  EXPECT_EQ(rows("http://h/p#x?a=1"), Pairs{});
  EXPECT_EQ(rows("http://h/p?flag"), (Pairs{{"flag", ""}}));
  EXPECT_EQ(rows("http://h/p?a=1&&b=2=3"), (Pairs{{"a", "1"}, {"", ""}, {"b", "2=3"}}));
  EXPECT_EQ(rows("http://h/p?a=1&"), (Pairs{{"a", "1"}, {"", ""}}));
}

TEST(ImportBlocksTest, HeaderLines) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(parse_header_line("Accept: */*"), (Pair{{"Accept", "*/*"}}));
  EXPECT_EQ(parse_header_line(" X-Empty; "), (Pair{{"X-Empty", ""}}));
  EXPECT_EQ(parse_header_line("X: a: b"), (Pair{{"X", "a: b"}}));
  for (std::string_view bad : {"X-Drop:", "Bad Name: x", ": x", "no colon", "Bad Name;", ";"}) {
    EXPECT_EQ(parse_header_line(bad), std::nullopt) << bad;
  }
}

TEST(ImportBlocksTest, TemplatesAndJsonValues) {
  EXPECT_EQ(normalize_imported_templates("{{ base_url }}/{{_.a}}/{{process.env.b}}"), "{{base_url}}/{{a}}/{{b}}");
  EXPECT_EQ(normalize_imported_templates("{{ a }}-{{b"), "{{a}}-{{b");
  EXPECT_EQ(normalize_imported_templates("{{a {{b}} }}"), "{{a {{b}} }}");
  const nlohmann::json values = nlohmann::json::parse(R"({"n": null, "s": "x", "f": 1.5, "a": ["a", 1]})");
  EXPECT_EQ(json_value_as_text(nullptr), "");
  EXPECT_EQ(json_value_as_text(&values["n"]), "");
  EXPECT_EQ(json_value_as_text(&values["s"]), "x");
  EXPECT_EQ(json_value_as_text(&values["f"]), "1.5");
  EXPECT_EQ(json_value_as_text(&values["a"]), R"(["a",1])");
}

TEST(ImportBlocksTest, GuessesRawLanguages) {
  struct Case {
    std::string_view content_type, body;
    RawBodyLanguage expected;
  };
  const Case cases[] = {
      {"application/problem+json", "x", RawBodyLanguage::Json},
      {"text/html; charset=utf-8", "<html>", RawBodyLanguage::Text},
      {"text/html", "", RawBodyLanguage::Html},
      {"application/soap+xml", "", RawBodyLanguage::Xml},
      {"application/x-yaml", "", RawBodyLanguage::Yaml},
      {"application/javascript", "", RawBodyLanguage::Javascript},
      {"", "  <!DOCTYPE HTML><html/>", RawBodyLanguage::Html},
      {"", "<a/>", RawBodyLanguage::Xml},
      {"", "[1,2]", RawBodyLanguage::Json},
      {"", "{\"a\": {{value}}}", RawBodyLanguage::Json},
      {"", "{oops", RawBodyLanguage::Text},
      {"", "   ", RawBodyLanguage::Text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guess_raw_language(c.content_type, c.body), c.expected) << c.content_type << " " << c.body;
  }
  EXPECT_EQ(pretty_json_or_text("{\"a\":1}"), "{\n  \"a\": 1\n}");
  EXPECT_EQ(pretty_json_or_text("{oops"), "{oops");
}

// A body nested deeper than every JSON reader's bound is not JSON to the re-indenter: its
// language comes from the media type alone, and the body is kept as written.
TEST(ImportBlocksTest, BodiesNestedPastTheBoundAreKeptAsWritten) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
  const std::string at_bound = nested(128);
  EXPECT_EQ(guess_raw_language("", at_bound), RawBodyLanguage::Json);
  EXPECT_NE(pretty_json_or_text(at_bound), at_bound);
  for (const std::size_t depth : {129, 20'000}) {
    const std::string deep = nested(depth);
    EXPECT_EQ(guess_raw_language("", deep), RawBodyLanguage::Text) << depth;
    EXPECT_EQ(guess_raw_language("application/json", deep), RawBodyLanguage::Json) << depth;
    EXPECT_EQ(pretty_json_or_text(deep), deep) << depth;
  }
}

TEST(ImporterStepsTest, DefaultScheme) {
  EXPECT_EQ(url_with_default_scheme(" {{base}}/users ", "http"), "{{base}}/users");
  EXPECT_EQ(url_with_default_scheme("x?u=https://a", "http"), "x?u=https://a");
  EXPECT_EQ(url_with_default_scheme("localhost:3000/x", "https"), "https://localhost:3000/x");
  EXPECT_EQ(url_with_default_scheme("  ", "http"), "");
}

TEST(ImporterStepsTest, BodyTextBecomesRowsOrRaw) {
  auto apply = [](std::string body, std::optional<std::string_view> type) {
    RequestTabState r = new_imported_request("r");
    r.body = "kept";
    apply_body_text(r, std::move(body), type);
    return r;
  };
  const RequestTabState form = apply("a=1&b=two%20words+x&c=%ZZ", std::nullopt);
  EXPECT_EQ(form.body_mode, BodyMode::UrlEncoded);
  EXPECT_EQ(form.body, "kept");
  ASSERT_EQ(form.url_encoded.size(), 3u);
  EXPECT_EQ(form.url_encoded[1].key, "b");
  EXPECT_EQ(form.url_encoded[1].value, "two words x");
  EXPECT_EQ(form.url_encoded[2].value, "%ZZ");
  EXPECT_TRUE(form.url_encoded[0].id.starts_with("u-"));
  EXPECT_EQ(apply("a=1", "application/x-www-form-urlencoded; charset=utf-8").body_mode, BodyMode::UrlEncoded);
  const RequestTabState text = apply("a=1&b=2", "text/plain");
  EXPECT_EQ(text.body_mode, BodyMode::Raw);
  EXPECT_EQ(text.raw_language, RawBodyLanguage::Text);
  EXPECT_EQ(text.body, "a=1&b=2");
  for (std::string body : {"a=1&", "a=1&&b=2", "a b=1", "=1", "a=1\nb=2", "{\"a\":\"=\"}"}) {
    EXPECT_EQ(apply(body, std::nullopt).body_mode, BodyMode::Raw) << body;
  }
  const RequestTabState json = apply("{\"a\":1}", "application/x-www-form-urlencoded");
  EXPECT_EQ(json.raw_language, RawBodyLanguage::Json);
  EXPECT_EQ(json.body, "{\n  \"a\": 1\n}");
  const RequestTabState empty = apply("", "text/plain");
  EXPECT_EQ(empty.body_mode, BodyMode::None);
  EXPECT_EQ(empty.body, "kept");
}

TEST(ImporterStepsTest, FinishRecognisesGraphqlAndNamesTheRequest) {
  auto graphql = [](std::string body, HttpMethod method = HttpMethod::Post) {
    RequestTabState r = new_imported_request("r");
    r.url = "https://user@api.test/graphql/?x=1";
    r.method = method;
    r.body_mode = BodyMode::Raw;
    r.raw_language = RawBodyLanguage::Json;
    r.body = std::move(body);
    r.headers = {{"h1", "Content-Type", "application/json", "", true},
                 {"h2", "content-type", "application/json; charset=utf-8", "", false},
                 {"h3", "Content-Type", "application/graphql", "", true},
                 {"h4", "X-A", "1", "", true}};
    finish_http_import(r);
    return r;
  };
  const RequestTabState r = graphql(R"({"query": " { me { id } }"})");
  EXPECT_EQ(r.protocol, RequestProtocol::Graphql);
  EXPECT_EQ(r.body_mode, BodyMode::Graphql);
  EXPECT_EQ(r.body, " { me { id } }");
  EXPECT_EQ(r.graphql_variables, "{}");
  EXPECT_EQ(r.graphql.operation_name, "");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].id, "h3");
  EXPECT_EQ(r.name, "api.test/graphql");
  const RequestTabState named =
      graphql(R"({"query": "query Q { a }", "variables": {"z": 1, "a": [2]}, "operationName": "Q"})");
  EXPECT_EQ(named.graphql_variables, "{\n  \"z\": 1,\n  \"a\": [\n    2\n  ]\n}");
  EXPECT_EQ(named.graphql.operation_name, "Q");
  for (const auto& plain : {graphql(R"({"query": "{ a }", "extensions": {}})"),
                            graphql(R"({"query": "{ a }"})", HttpMethod::Put), graphql(R"({"query": "hello"})"),
                            graphql(R"([{"query": "{ a }"}])")}) {
    EXPECT_EQ(plain.protocol, RequestProtocol::Http);
    EXPECT_EQ(plain.headers.size(), 4u);
  }
}

TEST(FormUrlencodedTest, ParsesAndSerializes) {
  EXPECT_EQ(parse_form_urlencoded("a=1&&b=x+y%20z&c&=v&d=%e9&e=%C3%A9%"),
            (Pairs{{"a", "1"}, {"b", "x y z"}, {"c", ""}, {"", "v"}, {"d", "\xEF\xBF\xBD"}, {"e", "\xC3\xA9%"}}));
  EXPECT_EQ(form_urlencode("a b*-._~\xC3\xA9&"), "a+b*-._%7E%C3%A9%26");
}

}  // namespace
}  // namespace corvanite::importers
