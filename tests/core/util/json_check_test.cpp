// The scanners that read JSON without building it: one member's text of an object, and a
// text without its white space, at any depth.

#include "core/util/json_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvanite {
namespace {

std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\": [";
  text += "1";
  for (int i = 0; i < depth; ++i) text += "]}";
  return text;
}

TEST(JsonObjectMemberText, FindsTheTopLevelMemberAsWritten) {
  struct Case {
    std::string text;
    std::optional<std::string> variables;
  };
  const Case cases[] = {
      {R"({"query":"q","variables":{"id": 1}})", R"({"id": 1})"},
      {R"( { "variables" :  [1, "x"] , "query": "q" } )", R"([1, "x"])"},
      {R"({"variables":null})", "null"},
      {R"({"variables":"a\"}b"})", R"("a\"}b")"},
      {R"({"variables":1,"variables":2})", "2"},                   // the last, as a merge gives
      {R"({"outer":{"variables":1}})", std::nullopt},               // only the top level counts
      {R"({"query":"variables"})", std::nullopt},                   // a value is no key
      {R"([{"variables":1}])", std::nullopt},                       // not an object
      {R"({"variables":1)", std::nullopt},                          // not JSON
      {R"({"variables":1} x)", std::nullopt},
      {"{\"query\":\"q\",\"variables\":" + nested(200) + "}", nested(200)},
  };
  for (const Case& c : cases) EXPECT_EQ(json_object_member_text(c.text, "variables"), c.variables) << c.text;
}

TEST(WithoutJsonWhiteSpace, DropsOnlyTheSpaceBetweenTokens) {
  struct Case {
    std::string text, compact;
  };
  const Case cases[] = {
      {" { \"a b\" : [ 1 ,\t2 ]\r\n } ", R"({"a b":[1,2]})"},
      {R"(["\" x \\", " "])", R"(["\" x \\"," "])"},
      {"1e400", "1e400"},
      {nested(300), [] {
         std::string text;
         for (int i = 0; i < 300; ++i) text += "{\"a\":[";
         text += "1";
         for (int i = 0; i < 300; ++i) text += "]}";
         return text;
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(without_json_white_space(c.text), c.compact) << c.text;
    EXPECT_TRUE(is_single_json_value(without_json_white_space(c.text))) << c.text;
  }
}

}  // namespace
}  // namespace corvanite
