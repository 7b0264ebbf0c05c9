// Laying out JSON bodies that hold templates and comments, and what the validation says.

#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/processing/json_format/reindent_json.h"
#include "core/util/json_nesting.h"

namespace corvanite {
namespace {

//! `inner` inside `depth` pairs of `open` and `close`.
std::string nested(std::size_t depth, std::string_view inner, std::string_view open = "[",
                   std::string_view close = "]") {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

//! The layout of `inner` inside `depth` arrays, with `closed` of them closed: each opener
//! on a line of its own indented once more, the closers back out again.
std::string nested_layout(std::size_t depth, std::string_view inner, std::size_t closed) {
  std::string text;
  for (std::size_t level = 1; level <= depth; ++level) text += "[\n" + std::string(2 * level, ' ');
  text += inner;
  for (std::size_t level = depth; level > depth - closed; --level) text += "\n" + std::string(2 * (level - 1), ' ') + "]";
  while (text.ends_with(' ') || text.ends_with('\n')) text.pop_back();
  return text;
}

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

}

// Openers without closers leave the depth raised to the end, at any depth: 200 of them lay
// out one a line, each indented once more, and the reader's fault is kept.
TEST(ReindentJson, UnclosedOpenersLayOutWithTheDepthRaisedToTheEnd) {
  const struct {
    std::string input;
    std::string text;
    std::string error;
  } cases[] = {
      {std::string(200, '['), nested_layout(200, "", 0), "Line 1, column 129: recursion limit exceeded"},
      {std::string(3, '[') + "1", nested_layout(3, "1", 0), "Line 1, column 4: EOF while parsing a list"},
      {nested(129, "1").substr(0, 129 + 1 + 64), nested_layout(129, "1", 64),
       "Line 1, column 129: recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 24));
    const FormattedBody result = reindent_json_text(c.input);
    EXPECT_EQ(result.text, c.text);
    EXPECT_FALSE(result.valid_json);
    EXPECT_EQ(result.error.value_or(""), c.error);
    EXPECT_FALSE(is_valid_json_body(c.input));
  }
}

// Each level of a layout indents its lines once more, so a body nested n deep lays out in
// about n * n bytes. The layout budget bounds that growth at every depth: a body laid out
// within it is, past the reader's nesting bound too, and a deeper one comes back as written.
// The walk keeps no stack of its own, so 100,000 levels are walked as one is.
TEST(ReindentJson, LayoutStaysWithinItsBudgetAtEveryDepth) {
  const std::size_t depths[] = {1, 127, 128, 129, 130, 1'000, 100'000};
  for (const std::size_t depth : depths) {
    const std::string shapes[] = {
        nested(depth, "1"),
        nested(depth, "1,2,3,4,5,6,7,8,9"),
        nested(depth, "", "{\"a\":", "}") + " // done",
        nested(depth, "{{v}}", "[{\"k\": ", "}]"),
        std::string(depth, '['),
    };
    for (const std::string& input : shapes) {
      SCOPED_TRACE(fmt::format("depth {}: {}", depth, input.substr(0, 24)));
      const FormattedBody result = reindent_json_text(input);
      if (result.text != input) {
        EXPECT_LE(result.text.size(), layout_budget(input.size()));
      }
      if (depth <= 130 && input != "[") {
        EXPECT_NE(result.text, input);  // laid out
        EXPECT_TRUE(result.text.starts_with(input.substr(0, 1) + "\n  "));
      }
      if (depth == 100'000) {
        EXPECT_TRUE(result.text == input) << "a text of " << result.text.size() << " bytes";
      }
      const std::size_t levels = input.starts_with("[{") ? 2 * depth : depth;
      const bool closed = input.ends_with(']') || input.ends_with('}');
      EXPECT_EQ(result.valid_json, levels <= kMaxJsonNesting && closed);
      if (levels > kMaxJsonNesting) {
        EXPECT_NE(result.error.value_or("").find("recursion limit exceeded"), std::string::npos);
      }
      EXPECT_EQ(is_valid_json_body(input), result.valid_json);
    }
  }
}

//! `count` zeros separated by commas: a body's bytes that lay out one per line.
std::string zeros(std::size_t count) {
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
  return text;
}

// At the depth bound every comma's line is indented 256 spaces: a layout of 1 MiB of zeros
// 128 levels deep would be about 130 times its input. Past 8 MiB and eight times its input
// the body comes back as written, its validity reported as for any other body, and a valid
// one says why it was not laid out.
TEST(ReindentJson, LayoutPastBothBoundsComesBackAsWrittenAndSaysWhy) {
  constexpr std::size_t kZeros = 128 * 1024;  // 256 KiB of "0,"
  const struct {
    std::string input;
    bool valid;
  } cases[] = {
      {nested(128, zeros(4 * kZeros)), true},  // 1 MiB
      {nested(63, "[" + zeros(kZeros) + "]", "[{\"k\": ", "}]"), true},
      {"// numbers\n" + nested(128, zeros(kZeros)) + "\n", true},
      {nested(128, "{{n}}," + zeros(kZeros)), true},
      {nested(128, "0 0," + zeros(kZeros)), false},
      {nested(128, zeros(kZeros) + ","), false},
      {nested(20, zeros(4 * kZeros)), true},  // 20 levels deep: 21 times its size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 140));
    const FormattedBody result = reindent_json_text(c.input);
    EXPECT_TRUE(result.text == c.input) << "a text of " << result.text.size() << " bytes";
    EXPECT_EQ(result.valid_json, c.valid);
    ASSERT_TRUE(result.error.has_value());
    if (c.valid) {
      EXPECT_EQ(*result.error, layout_left_out_text(c.input.size()));
    }
    EXPECT_EQ(is_valid_json_body(c.input), c.valid);
  }
  EXPECT_EQ(reindent_json_text(nested(128, zeros(4 * kZeros))).error.value_or(""),
            "The layout would take more than 8193 KB, the most a body of 1024 KB is laid out in; the body is left as "
            "written");
  const FormattedBody invalid = reindent_json_text(nested(128, "0 0," + zeros(kZeros)));
  EXPECT_EQ(invalid.error.value_or(""), "Line 1, column 131: expected `,` or `]`");
}

// Past the fixed size the budget is eight times the input, counted exactly: of two bodies
// one letter apart, 128 levels deep, whose layouts pass 8 MiB, the one whose layout fits
// eight times its size is laid out and the other comes back as written.
TEST(ReindentJson, PastTheFixedSizeALayoutWithinEightTimesItsInputIsKept) {
  const auto body = [](std::size_t letters) {
    return nested(128, "\"" + std::string(letters, 'x') + "\"," + zeros(40'000));
  };
  // A layout kept well within the budget; each letter less takes a byte off the input and
  // off the layout alike.
  constexpr std::size_t kProbeLetters = 2'000'000;
  const std::string probe = body(kProbeLetters);
  const std::size_t probe_layout = reindent_json_text(probe).text.size();
  ASSERT_GT(probe_layout, kLayoutAlwaysKeptBytes);
  ASSERT_LT(probe_layout, kMaxLayoutGrowth * probe.size());
  const std::size_t fewer = (kMaxLayoutGrowth * probe.size() - probe_layout) / (kMaxLayoutGrowth - 1);

  const std::string fits = body(kProbeLetters - fewer);
  const FormattedBody kept = reindent_json_text(fits);
  EXPECT_EQ(kept.text.size(), probe_layout - fewer);
  EXPECT_GT(kept.text.size(), kLayoutAlwaysKeptBytes);
  EXPECT_LE(kept.text.size(), kMaxLayoutGrowth * fits.size());
  EXPECT_TRUE(kept.text.starts_with("[\n  [\n    ["));
  EXPECT_TRUE(kept.valid_json);
  EXPECT_EQ(kept.error, std::nullopt);

  const std::string over = body(kProbeLetters - fewer - 1);  // one letter less: the layout is over
  const FormattedBody given_back = reindent_json_text(over);
  EXPECT_TRUE(given_back.text == over);
  EXPECT_TRUE(given_back.valid_json);
  EXPECT_EQ(given_back.error, layout_left_out_text(over.size()));
}

// Compact bodies with short values grow far past eight times their size a few levels deep:
// a layout that fits in 8 MiB is kept all the same, such as 20,000 numbers ten deep (a
// 40 KB body laid out in some 480 KB) or a short body at the nesting bound.
TEST(ReindentJson, OrdinaryBodiesAreLaidOutPastTheMultiple) {
  const std::string ones = [] {
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += i ? ",1" : "1";
    return text;
  }();
  const std::string inputs[] = {nested(10, ones), nested(10, "1"), nested(64, "1"), nested(128, "1")};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 140));
    const FormattedBody result = reindent_json_text(input);
    EXPECT_GT(result.text.size(), kMaxLayoutGrowth * input.size());
    EXPECT_TRUE(result.text.starts_with("[\n  [\n"));
    EXPECT_TRUE(result.text.ends_with("\n  ]\n]"));
    EXPECT_TRUE(result.valid_json);
    EXPECT_EQ(result.error, std::nullopt);
  }
  const FormattedBody wide = reindent_json_text(nested(10, ones));
  EXPECT_NE(wide.text.find("\n" + std::string(20, ' ') + "1,\n"), std::string::npos);
  EXPECT_GT(wide.text.size(), 450'000u);
}

// Past the reader's nesting bound a body is laid out like any other and is not valid JSON:
// the reader's first fault is the error.
TEST(ReindentJson, TooDeepBodiesAreLaidOutAndKeepTheReadersFirstFault) {
  const struct {
    std::string input;
    std::string text;
    std::string error;
  } cases[] = {
      {nested(129, "1"), nested_layout(129, "1", 129), "Line 1, column 129: recursion limit exceeded"},
      {nested(130, "1"), nested_layout(130, "1", 130), "Line 1, column 129: recursion limit exceeded"},
      {"{\"a\": " + nested(128, "1") + "}", "", "Line 1, column 133: recursion limit exceeded"},
      {"[1 2, " + nested(300, "") + "]", "", "Line 1, column 4: expected `,` or `]`"},
      {"// note\n" + nested(129, "{{id}}") + "\n", "// note\n" + nested_layout(129, "{{id}}", 129),
       "Line 1, column 129: recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 24));
    const FormattedBody result = reindent_json_text(c.input);
    if (!c.text.empty()) {
      EXPECT_EQ(result.text, c.text);
    } else {
      EXPECT_NE(result.text, c.input);
      EXPECT_LE(result.text.size(), layout_budget(c.input.size()));
    }
    EXPECT_FALSE(result.valid_json);
    EXPECT_EQ(result.error.value_or(""), c.error);
    EXPECT_FALSE(is_valid_json_body(c.input));
  }
}

// The check that lays nothing out answers as the layout's validation does.
TEST(ReindentJson, ValidityCheckAgreesWithTheLayout) {
  const std::string inputs[] = {
      R"({"a":1,"b":[1,2]})", "{ }", R"({"id": {{userId}}})", "{{payload}}", "{\"a\": 1, // c\n \"b\": 2}",
      R"({"a": true false})", "[1,2,]", "abc {{x}} {{y}}", "[tr ue]", "[1 .5]", "[\"\xC3\xA9\"]", "[\"\xC3\"]",
      "\xE2\x80\x83[\xC3\xA9\xE2\x80\x83\xC3\xA9]", "}{", "", "  ", "[-1e400]", nested(128, "[]"),
      nested(127, "[]"),
  };
  for (const std::string& input : inputs) {
    EXPECT_EQ(is_valid_json_body(input), reindent_json_text(input).valid_json) << input.substr(0, 24);
  }
}

}  // namespace
}  // namespace corvanite
