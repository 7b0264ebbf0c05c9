// The literal reader and the fetch call importer: values, escapes, errors with their
// positions, and the request a call becomes.

#include <gtest/gtest.h>

#include "core/importers/fetch/fetch_import.h"
#include "core/importers/fetch/js_literal.h"
#include "core/util/json_text.h"
#include "tests/core/importers/paste_test_helpers.h"

namespace corvanite::importers {
namespace {

using test::paste_error;
using test::paste_ok;
using test::rows_of;

//! The value read from the text, written as compact JSON, or the error message.
std::string read(std::string_view text) {
  JsCursor cursor{text, 0, {}};
  auto value = read_js_value(cursor);
  return value ? dump_compact(*value) : value.error().message;
}

TEST(JsLiteralTest, ReadsLiteralValues) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"'abc'", R"("abc")"},
      {"`a$b`", R"("a$b")"},
      {"\"it's\"", R"("it's")"},
      {"{a: 1, 'b': 'two', 3: null, a: 4,}", R"({"a":4,"b":"two","3":null})"},
      {"[1,2,]", "[1,2]"},
      {"[]", "[]"},
      {"JSON.stringify({x: [1, 'y']}, null, 2)", R"("{\"x\":[1,\"y\"]}")"},
      {"JSON.stringify({ 'é': 'ü' })", R"("{\"é\":\"ü\"}")"},
      {"new URLSearchParams({q: 'a b', n: 2})", R"("q=a+b&n=2")"},
      {"new URLSearchParams()", R"("")"},
      {"new URLSearchParams([1])", R"("")"},
      {"new Headers({'X-A': '1'})", R"({"X-A":"1"})"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"undefined", "null"},
      {"'\\u{1F600}'", "\"\xF0\x9F\x98\x80\""},
      {"'\\uD83D\\uDE00'", "\"\xF0\x9F\x98\x80\""},
      {"'\\u{110000}'", "\"\xEF\xBF\xBD\""},
      {"'\\uD800x'", "\"\xEF\xBF\xBDx\""},
      {"'\\u{41'", "\"\xEF\xBF\xBD{41\""},
      {"'\\uZZZZ'", "\"\xEF\xBF\xBDZZZZ\""},
      {"'\\x41'", R"("A")"},
      {"'\\xZZ'", R"("ZZ")"},
      {"'a\\\nb\\'\\q'", R"("ab'q")"},
      {"'\\t\\0'", R"("\t\u0000")"},
      {"// note\n /* a */ 'x'", R"("x")"},
      {"/*/ still a comment */ 1", "1"},
      {"/**/2", "2"},
      {"0x10", R"("0x10")"},
      {"1e3px", R"("1e3px")"},
      {"+1", R"("+1")"},
      {".5", R"(".5")"},
      {"5.", R"("5.")"},
      {"-0.5", "-0.5"},
      {"2E2", "200"},
      {"1_000", "1000"},
      {"42", "42"},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(read(text), json) << text;
}

TEST(JsLiteralTest, RefusesWhatNeedsRunning) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"'abc", "Unclosed string (fetch call, character 5)."},
      {"'abc\\", "Unclosed string (fetch call, character 6)."},
      {"`a${id}`", "Template strings with ${\u2026} cannot be imported (fetch call, character 4)."},
      {"{ body }", "`body` is a variable; only literal values can be imported (fetch call, character 8)."},
      {"{ ...opts }", "Spread (...) cannot be imported (fetch call, character 3)."},
      {"{ -1: 2 }", "Expected a property name (fetch call, character 3)."},
      {"JSON.parse('1')", "Only JSON.stringify(\u2026) is supported (fetch call, character 11)."},
      {"JSON.stringify()", "Unexpected ')' (fetch call, character 16)."},
      {"new FormData()", "new FormData(\u2026) cannot be imported (fetch call, character 15)."},
      {"token", "`token` is a variable; only literal values can be imported (fetch call, character 6)."},
      {"True", "`True` is a variable; only literal values can be imported (fetch call, character 5)."},
      {"[,1]", "Unexpected ',' (fetch call, character 2)."},
      {"[1 2]", "Expected ']' (fetch call, character 4)."},
      {"\xC3\xA9", "Unexpected '\xC3\xA9' (fetch call, character 1)."},
      {"/* open", "The fetch call ends early (fetch call, character 8)."},
      {"", "The fetch call ends early (fetch call, character 1)."},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read(text), message) << text;
}

TEST(JsLiteralTest, NestingIsCappedAtTheReadersDepth) {
  std::string deep(128, '[');
  deep += std::string(128, ']');
  EXPECT_EQ(read(deep).size(), 256u);
  const std::string message = "Values nested deeper than 128 levels cannot be imported (fetch call, character 129).";
  EXPECT_EQ(read(std::string(100'000, '[')), message);
  std::string calls;
  for (int i = 0; i < 200; ++i) calls += "JSON.stringify(";
  EXPECT_EQ(read(calls), "Values nested deeper than 128 levels cannot be imported (fetch call, character 1921).");
  EXPECT_EQ(paste_error("fetch('x', " + std::string(100'000, '[')),
            "Values nested deeper than 128 levels cannot be imported (fetch call, character 134).");
}

TEST(FetchImportTest, RecognisesTheCallShapes) {
  const auto plain = paste_ok("await fetch('{{base}}/y?a=1')");
  EXPECT_EQ(plain.source, PasteSource::Fetch);
  EXPECT_EQ(plain.source_label, "fetch");
  EXPECT_EQ(plain.request.method, HttpMethod::Get);
  EXPECT_EQ(plain.request.url, "{{base}}/y?a=1");
  EXPECT_EQ(rows_of(plain.request.params), (test::Pairs{{"a", "1"}}));
  EXPECT_TRUE(plain.request.network_inherit);
  for (std::string_view text :
       {"const res = await window.fetch('https://h.test/x', {})", "globalThis.fetch('https://h.test/x');",
        "let 1x = fetch('https://h.test/x')", "var $_\xC3\xA9 = fetch ('https://h.test/x').then(r => r.json())",
        "$ fetch('https://h.test/x')"}) {
    EXPECT_EQ(paste_ok(text).request.url, "https://h.test/x") << text;
  }
  for (std::string_view text : {"const a b = fetch('https://h.test')", "await(fetch('https://h.test'))",
                                "window. fetch('https://h.test')", "fetcher('https://h.test')", "const x fetch('h')"}) {
    auto answer = tokenize_pasted_command(text);
    ASSERT_TRUE(answer.has_value()) << text;
    EXPECT_FALSE(answer->has_value()) << text;
  }
  EXPECT_EQ(paste_ok("fetch('localhost:8080/users')").request.url, "https://localhost:8080/users");
  EXPECT_EQ(paste_ok("fetch('{{base}}/users')").request.url, "{{base}}/users");
  EXPECT_EQ(paste_ok("fetch('{{base}}', null)").request.method, HttpMethod::Get);
  EXPECT_EQ(paste_ok("fetch('{{base}}',)").request.method, HttpMethod::Get);
}

TEST(FetchImportTest, ArgumentErrorsNameTheirPlace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"fetch(url)", "`url` is a variable; only literal values can be imported (fetch call, character 4)."},
      {"fetch()", "Unexpected ')' (fetch call, character 1)."},
      {"fetch('{{base}}', opts)",
       "`opts` is a variable; only literal values can be imported (fetch call, character 17)."},
      {"fetch('{{base}}', 'POST')", "The second fetch argument must be an options object (fetch call, character 19)."},
      {"fetch(42)", "The first fetch argument must be the URL as a string (fetch call, character 3)."},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(paste_error(text), message) << text;
}

TEST(FetchImportTest, BuildsTheRequest) {
  struct Case {
    std::string_view text;
    HttpMethod method;
    std::vector<std::string> warnings;
  };
  const Case methods[] = {
      {"fetch('h.test', {body: 'x'})", HttpMethod::Post, {}},
      {"fetch('h.test', {method: 'post '})", HttpMethod::Post, {}},
      {"fetch('h.test', {method: 'delete', body: 'x'})", HttpMethod::Delete, {}},
      {"fetch('h.test', {method: 'PROPFIND', body: 'x'})",
       HttpMethod::Get,
       {"The method PROPFIND is not supported; the request uses GET."}},
      {"fetch('h.test', {method: 7})", HttpMethod::Get, {}},
  };
  for (const auto& c : methods) {
    const auto answer = paste_ok(c.text);
    EXPECT_EQ(answer.request.method, c.method) << c.text;
    EXPECT_EQ(answer.warnings, c.warnings) << c.text;
  }

  auto headers = paste_ok("fetch('h.test', {headers: [['Accept', 'text/csv'], ['X-N', 5], ['bad']]})").request;
  EXPECT_EQ(rows_of(headers.headers), (test::Pairs{{"Accept", "text/csv"}, {"X-N", "5"}}));
  EXPECT_TRUE(headers.headers[0].id.starts_with("h-"));
  EXPECT_TRUE(paste_ok("fetch('h.test', {headers: 'Accept: x'})").request.headers.empty());
  EXPECT_EQ(rows_of(paste_ok("fetch('h.test', {headers: new Headers({' A ': null}), mode: 'cors'})").request.headers),
            (test::Pairs{{" A ", ""}}));

  EXPECT_TRUE(paste_ok("fetch('h.test', {referrer: 'about:client'})").request.headers.empty());
  EXPECT_EQ(rows_of(paste_ok("fetch('h.test', {headers: {REFERER: 'a'}, referrer: 'b'})").request.headers),
            (test::Pairs{{"REFERER", "a"}}));
  EXPECT_EQ(rows_of(paste_ok("fetch('h.test', {referrer: 'https://r.test/'})").request.headers),
            (test::Pairs{{"Referer", "https://r.test/"}}));

  const auto manual = paste_ok("fetch('h.test', {redirect: 'manual'})").request;
  EXPECT_FALSE(manual.network.follow_redirects);
  EXPECT_FALSE(manual.network_inherit);
  EXPECT_TRUE(paste_ok("fetch('h.test', {redirect: 'follow'})").request.network_inherit);

  const auto graphql = paste_ok("fetch('h.test', {method: 'POST', body: JSON.stringify({ query: '{ me { id } }' })})");
  EXPECT_EQ(graphql.request.protocol, RequestProtocol::Graphql);
  EXPECT_EQ(graphql.request.body, "{ me { id } }");
  const auto put = paste_ok("fetch('h.test', {method: 'PUT', body: { query: '{ me { id } }' }})").request;
  EXPECT_EQ(put.protocol, RequestProtocol::Http);
  EXPECT_EQ(put.body_mode, BodyMode::Raw);
  EXPECT_EQ(put.raw_language, RawBodyLanguage::Json);
  EXPECT_EQ(put.body, "{\n  \"query\": \"{ me { id } }\"\n}");

  const auto form = paste_ok("fetch('h.test', {method: 'POST', body: new URLSearchParams({ a: '1', b: 'x y' })})");
  EXPECT_EQ(form.request.body_mode, BodyMode::UrlEncoded);
  EXPECT_EQ(rows_of(form.request.url_encoded), (test::Pairs{{"a", "1"}, {"b", "x y"}}));
  const auto text = paste_ok(
      "fetch('h.test', {method: 'POST', headers: {'Content-Type': 'text/plain'}, body: new URLSearchParams({ a: '1' "
      "})})");
  EXPECT_EQ(text.request.body_mode, BodyMode::Raw);
  EXPECT_EQ(text.request.raw_language, RawBodyLanguage::Text);
  EXPECT_EQ(text.request.body, "a=1");
  EXPECT_EQ(paste_ok("fetch('h.test', {body: 12})").request.body, "12");
}

// fetch sends a body under no Content-Type header as text/plain, a URLSearchParams body as
// a form: the first keeps its guessed language for the editor and gets the header row.
TEST(FetchImportTest, BodyWithoutContentTypeGoesAsFetchSendsIt) {
  constexpr std::string_view kText = "text/plain;charset=UTF-8";
  struct Case {
    std::string_view text;
    BodyMode mode;
    test::Pairs headers;
    RawBodyLanguage language = RawBodyLanguage::Text;
  };
  const Case cases[] = {
      {"fetch('h.test', {body: 'a=1&b=2'})", BodyMode::Raw, {{"Content-Type", std::string(kText)}}},
      {"fetch('h.test', {body: 'plain'})", BodyMode::Raw, {{"Content-Type", std::string(kText)}}},
      {"fetch('h.test', {body: JSON.stringify({a: 1})})", BodyMode::Raw, {{"Content-Type", std::string(kText)}},
       RawBodyLanguage::Json},
      {"fetch('h.test', {method: 'PUT', body: ''})", BodyMode::None, {{"Content-Type", std::string(kText)}}},
      {"fetch('h.test', {body: new URLSearchParams({a: '1'})})", BodyMode::UrlEncoded, {}},
      {"fetch('h.test', {body: new URLSearchParams({'': 'x'})})", BodyMode::Raw,
       {{"Content-Type", "application/x-www-form-urlencoded;charset=UTF-8"}}},
      {"fetch('h.test', {headers: {'content-type': 'application/x-www-form-urlencoded'}, body: 'a=1'})",
       BodyMode::UrlEncoded, {{"content-type", "application/x-www-form-urlencoded"}}},
  };
  for (const auto& c : cases) {
    const auto request = paste_ok(c.text).request;
    EXPECT_EQ(request.body_mode, c.mode) << c.text;
    EXPECT_EQ(rows_of(request.headers), c.headers) << c.text;
    if (c.mode == BodyMode::Raw) {
      EXPECT_EQ(request.raw_language, c.language) << c.text;
    }
  }
}

// Credentials in the URL leave it for Basic authentication (percent-decoded), unless an
// Authorization header is given.
TEST(FetchImportTest, UrlCredentialsBecomeBasicAuth) {
  const auto basic = paste_ok("fetch('https://ann:p%40w@h.test/a')");
  EXPECT_EQ(basic.request.url, "https://h.test/a");
  EXPECT_EQ(basic.request.auth.type, AuthType::Basic);
  EXPECT_EQ(basic.request.auth.basic.username, "ann");
  EXPECT_EQ(basic.request.auth.basic.password, "p@w");
  EXPECT_TRUE(basic.warnings.empty());
  const auto header = paste_ok("fetch('ann:x@h.test', {headers: {Authorization: 'Bearer t'}})");
  EXPECT_EQ(header.request.url, "https://h.test");
  EXPECT_EQ(header.request.auth.type, AuthType::Bearer);
  EXPECT_EQ(header.warnings, std::vector<std::string>{"The user name and password in the URL were left out: the "
                                                      "Authorization header takes their place."});
}

}  // namespace
}  // namespace corvanite::importers
