// Laying out JSON bodies that hold templates and comments, and what the validation says.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/processing/json_format/reindent_json.h"

namespace corvanite {
namespace {

struct Case {
  std::string input;
  std::string text;
  bool valid;
};

TEST(ReindentJson, LaysOutAndValidatesTheTable) {
  const Case cases[] = {
      {R"({"a":1,"b":[1,2]})", "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}", true},
      {"{ }", "{}", true},
      {"[ ]", "[]", true},
      {R"({"a":{}})", "{\n  \"a\": {}\n}", true},
      {R"({"id": {{userId}}})", "{\n  \"id\": {{userId}}\n}", true},
      {R"({"id": "{{userId}}"})", "{\n  \"id\": \"{{userId}}\"\n}", true},
      {"{{payload}}", "{{payload}}", true},
      {"{\"a\": 1, // the first\n \"b\": 2}", "{\n  \"a\": 1,\n  // the first\n  \"b\": 2\n}", true},
      {R"({"a": true false})", "{\n  \"a\": true false\n}", false},
      {"[1,2,]", "[\n  1,\n  2,\n]", false},
      {"abc {{x}} {{y}}", "abc {{x}}{{y}}", false},
      {"\r\n  {\r\n\t\"k\" :\r\n 1 }  \n", "{\n  \"k\": 1\n}", true},
      {R"({"s": "a{b}, c: // d \" e"})", "{\n  \"s\": \"a{b}, c: // d \\\" e\"\n}", true},
      {"{ {{key}}: 1}", "{\n  {{key}}: 1\n}", false},  // a template where a key belongs
      {"{{{x}}: 1}", "{{{x}}: 1\n}", false},        // three braces open a template
      {"[1 2, -3.5e2, x-y]", "[\n  1 2,\n  -3.5e2,\n  x-y\n]", false},
      {"{\"unterminated", "{\n  \"unterminated", false},
      {"{\"a\": {{open", "{\n  \"a\": {{open", false},
      {"\xE2\x80\x83[\xC3\xA9\xE2\x80\x83\xC3\xA9]", "[\n  \xC3\xA9 \xC3\xA9\n]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const FormattedBody result = reindent_json_text(c.input);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.valid_json, c.valid);
    EXPECT_EQ(result.error.has_value(), !c.valid);
  }
}

TEST(ReindentJson, BlankInputComesBackUnchangedAndValid) {
  for (const std::string blank : {"", "   ", " \n\r\n\t "}) {
    const FormattedBody result = reindent_json_text(blank);
    EXPECT_EQ(result.text, blank);
    EXPECT_TRUE(result.valid_json);
    EXPECT_FALSE(result.error);
  }
}

TEST(ReindentJson, ErrorsNameLineAndColumnOfTheCompactedBody) {
  const struct {
    std::string input;
    std::string error;
  } cases[] = {
      {R"({"a": true false})", "Line 1, column 11: expected `,` or `}`"},
      {"[1,2,]", "Line 1, column 6: trailing comma"},
      {"{\n\n  \"a\": 1}}", "Line 1, column 8: trailing characters"},
  };
  for (const auto& c : cases) {
    const FormattedBody result = reindent_json_text(c.input);
    EXPECT_EQ(result.error.value_or(""), c.error) << c.input;
  }
}

TEST(ReindentJson, UnbalancedClosersAndDeepNestingLayOutWithoutFailing) {
  const FormattedBody closers = reindent_json_text("}{");
  EXPECT_EQ(closers.text, "\n}{");
  EXPECT_FALSE(closers.valid_json);
  EXPECT_EQ(reindent_json_text("]]]1").text, "\n]\n]\n]1");

  // Deeper than the JSON reader's limit: still laid out, reported invalid.
  std::string deep(200, '[');
  deep.append(200, ']');
  const FormattedBody nested = reindent_json_text(deep);
  EXPECT_FALSE(nested.valid_json);
  EXPECT_NE(nested.error.value_or("").find("recursion limit exceeded"), std::string::npos);
  std::string ok(100, '[');
  ok += '1';
  ok.append(100, ']');
  EXPECT_TRUE(reindent_json_text(ok).valid_json);
}

}  // namespace
}  // namespace corvanite
