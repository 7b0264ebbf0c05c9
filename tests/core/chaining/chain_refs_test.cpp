#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/chaining/chain_refs.h"

namespace corvanite {
namespace {

RequestTabState tab_with_url(std::string url) {
  RequestTabState tab = new_request_tab("t1", "Tab");
  tab.url = std::move(url);
  return tab;
}

TEST(ChainRefs, ParsesTheArgumentsAsAJsonArray) {
  struct Case {
    std::string text;
    std::string error;  //!< empty: well formed
    ChainSource source = ChainSource::Body;
    TriggerPolicy policy = TriggerPolicy::LastResponse;
    std::uint64_t max_age = 300;
  };
  const Case cases[] = {
      {R"({{$chain("request id", "body", "$.path")}})", ""},
      {R"({{ $chain ( "request id" , "header" , "$.path" ) }})", "", ChainSource::Header},
      {R"({{$chain("r", "BODY", "$.p")}})", ""},
      {R"({{$chain("r", "Json", "$.p")}})", ""},
      {R"({{$chain("r", "Headers", "X")}})", "", ChainSource::Header},
      {R"({{$chain("r", "COOKIES", "sid")}})", "", ChainSource::Cookie},
      {R"({{$chain('request id', 'body', '$.path')}})", "arguments must be double-quoted strings"},
      {R"({{$chain("r", "body", "$.p",)}})", "arguments must be double-quoted strings"},
      {R"({{$chain("  ", "body", "$.path")}})", "missing request id"},
      {R"({{$chain(42, "body", "$.path")}})", "missing request id"},
      {R"({{$chain()}})", "missing request id"},
      {R"({{$chain("request id", "xml", "$.path")}})", R"(source must be "body", "header" or "cookie")"},
      {R"({{$chain("request id")}})", R"(source must be "body", "header" or "cookie")"},
      {R"({{$chain("request id", "body")}})", "missing JSONPath / name"},
      {R"({{$chain("request id", "body", "  ")}})", "missing JSONPath / name"},
      {R"({{$chain("r", "body", "$.p", "sometimes")}})", "policy must be last_response, if_missing_or_expired or always_run"},
      {R"({{$chain("r", "body", "$.p", "ALWAYS")}})", "", ChainSource::Body, TriggerPolicy::AlwaysRun},
      {R"({{$chain("r", "body", "$.p", " if_expired ")}})", "", ChainSource::Body, TriggerPolicy::IfMissingOrExpired},
      {R"({{$chain("r", "body", "$.p", "")}})", ""},
      {R"({{$chain("r", "body", "$.p", null)}})", ""},
      {R"({{$chain("r", "body", "$.p", 5)}})", ""},
      {R"({{$chain("r", "body", "$.p", "last", 60)}})", "", ChainSource::Body, TriggerPolicy::LastResponse, 60},
      {R"({{$chain("r", "body", "$.p", "last", "60")}})", "", ChainSource::Body, TriggerPolicy::LastResponse, 60},
      {R"({{$chain("r", "body", "$.p", "last", "+60")}})", "", ChainSource::Body, TriggerPolicy::LastResponse, 60},
      {R"({{$chain("r", "body", "$.p", "last", -5)}})", ""},
      {R"({{$chain("r", "body", "$.p", "last", 1.5)}})", ""},
      {R"({{$chain("r", "body", "$.p", "last", "abc")}})", ""},
      {R"({{$chain("r", "body", "$.p", "last", "")}})", ""},
      {R"({{$chain("r", "body", "$.p", "last", true)}})", ""},
      {R"({{$chain}})", R"(expected $chain("request id", "body", "$.path", "policy"))"},
      {R"({{$chainX}})", R"(expected $chain("request id", "body", "$.path", "policy"))"},
  };
  for (const auto& c : cases) {
    auto refs = parse_chain_refs(tab_with_url(c.text));
    if (!c.error.empty()) {
      ASSERT_FALSE(refs) << c.text;
      std::string placeholder = c.text.substr(2, c.text.size() - 4);
      EXPECT_EQ(refs.error(), "Invalid chained value {{" + placeholder + "}}: " + c.error);
      continue;
    }
    ASSERT_TRUE(refs) << c.text << ": " << refs.error();
    ASSERT_EQ(refs->size(), 1u) << c.text;
    EXPECT_EQ((*refs)[0].source, c.source) << c.text;
    EXPECT_EQ((*refs)[0].policy, c.policy) << c.text;
    EXPECT_EQ((*refs)[0].max_age_secs, c.max_age) << c.text;
  }
}

TEST(ChainRefs, ScanOrderDeduplicationAndDisabledRows) {
  RequestTabState tab = tab_with_url(R"(https://x/{{$chain("request id", "body", "$.path")}})");
  tab.body = R"({"a": "{{$chain("request id", "body", "$.path")}}", "b": "{{$chain("second", "header", "X")}}"})";
  tab.headers.push_back(KeyValueRow{"h1", "X", R"({{$chain("disabled", "body", "$.x")}})", "", false});
  tab.params.push_back(KeyValueRow{"p1", "q", R"({{$chain("param", "body", "$.x")}})", "", true});
  tab.auth.type = AuthType::Bearer;
  tab.auth.basic.password = R"({{$chain("other scheme", "body", "$.x")}})";
  tab.auth.bearer.token = R"({{$chain("token", "body", "$.t")}})";
  tab.headers.push_back(KeyValueRow{"h2", "Y", R"({{$chain("header", "cookie", "sid")}})", "", true});
  auto refs = parse_chain_refs(tab);
  ASSERT_TRUE(refs) << refs.error();
  std::vector<std::string> ids;
  for (const auto& ref : *refs) ids.push_back(ref.request_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"request id", "second", "token", "header"}));
  EXPECT_EQ((*refs)[0].placeholder, R"($chain("request id", "body", "$.path"))");
  EXPECT_EQ((*refs)[0].path, "$.path");

  // A malformed reference after a good one: the error alone.
  tab.headers.push_back(KeyValueRow{"h3", "Z", "{{$chain('bad')}}", "", true});
  auto failed = parse_chain_refs(tab);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Invalid chained value {{$chain('bad')}}: arguments must be double-quoted strings");

  // Texts without the word are not scanned; an unclosed reference yields nothing.
  EXPECT_TRUE(parse_chain_refs(tab_with_url("{{a}} {{b}}"))->empty());
  EXPECT_TRUE(parse_chain_refs(tab_with_url(R"({{$chain("r", "body", "$.p"))"))->empty());
}

// A remap reads each reference as a send reads it: only one that reads has its id
// replaced, in place, the rest of the text as written.
TEST(ChainRefs, RemapReplacesTheIdOfEachReferenceThatReads) {
  const std::map<std::string, std::string, std::less<>> new_ids{{"req-a", "req-new"}, {"/Auth/Log in", "req-login"}};
  struct Case {
    std::string text;
    std::string remapped;
    std::vector<std::string> ids;  //!< chained_request_ids of the text before the remap
  };
  const Case cases[] = {
      {R"(x{{$chain("req-a", "body", "$.t")}}y)", R"(x{{$chain("req-new", "body", "$.t")}}y)", {"req-a"}},
      {R"({{ $chain(  "req-a" ,"header","X") }})", R"({{ $chain(  "req-new" ,"header","X") }})", {"req-a"}},
      {R"({{$chain(" req-a ", "body", "$.t")}})", R"({{$chain("req-new", "body", "$.t")}})", {"req-a"}},
      {R"({{$chain("\/Auth\/Log in", "cookie", "s")}})", R"({{$chain("req-login", "cookie", "s")}})", {"/Auth/Log in"}},
      {R"({{$chain("req-a", "b", "$.t")}} {{$chain("req-b", "body", "$.t")}} {{$chain("req-a", "body", "$.u")}})",
       R"({{$chain("req-a", "b", "$.t")}} {{$chain("req-b", "body", "$.t")}} {{$chain("req-new", "body", "$.u")}})",
       {"req-b", "req-a"}},
      {R"({{$chain("req-a")}} {{name}} {{$chain("req-a", "body"}})", R"({{$chain("req-a")}} {{name}} {{$chain("req-a", "body"}})", {}},
      {R"(no reference {{ at all)", R"(no reference {{ at all)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RequestTabState tab = tab_with_url(c.text);
    tab.headers = {{"h", "X", c.text, "", false}};
    EXPECT_EQ(chained_request_ids(tab), c.ids);
    remap_chain_request_ids(tab, new_ids);
    EXPECT_EQ(tab.url, c.remapped);
    EXPECT_EQ(tab.headers[0].value, c.remapped);
  }
}

TEST(ChainRefs, PolicyNames) {
  EXPECT_EQ(parse_trigger_policy(std::nullopt), TriggerPolicy::LastResponse);
  EXPECT_EQ(parse_trigger_policy("last"), TriggerPolicy::LastResponse);
  EXPECT_EQ(parse_trigger_policy("If_Missing"), TriggerPolicy::IfMissingOrExpired);
  EXPECT_EQ(parse_trigger_policy("always_run"), TriggerPolicy::AlwaysRun);
  EXPECT_EQ(parse_trigger_policy("never"), std::nullopt);
}

// The references the chain dialog writes (the interface's tests check that it writes
// exactly these texts) read back with the values the dialog chose.
TEST(ChainRefs, ReadsEveryReferenceTheChainDialogWrites) {
  std::ifstream in(std::filesystem::path(CORVANITE_SOURCE_DIR) / "tests/fixtures/chain_tokens/cases.json");
  const auto cases = nlohmann::json::parse(in)["cases"];
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string token = c["token"];
    const auto& selection = c["selection"];
    auto refs = parse_chain_refs(tab_with_url("https://api.test/?a=" + token + "&b=1"));
    ASSERT_TRUE(refs) << token << ": " << refs.error();
    ASSERT_EQ(refs->size(), 1u) << token;
    const ChainRef& ref = refs->front();
    EXPECT_EQ(ref.placeholder, token.substr(2, token.size() - 4)) << token;
    EXPECT_EQ(ref.request_id, selection["requestId"].get<std::string>()) << token;
    EXPECT_EQ(ref.source, parse_chain_source_kind(selection["source"].get<std::string>())) << token;
    EXPECT_EQ(ref.path, selection["path"].get<std::string>()) << token;
    EXPECT_EQ(ref.policy, parse_trigger_policy(selection["policy"].get<std::string>())) << token;
    EXPECT_EQ(ref.max_age_secs, c["max_age_secs"].get<std::uint64_t>()) << token;
  }
}

}  // namespace
}  // namespace corvanite
