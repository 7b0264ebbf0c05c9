// A request text checked and encoded: issues placed on the key or value at fault (lines,
// UTF-16 columns and offsets), the parser's and the library's verdicts, the bytes.

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/grpc/json/message_json.h"
#include "tests/core/protocols/grpc/shop_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {

// GoogleTest finds this printer by argument-dependent lookup, so it stands in corvanite itself;
// inside the unnamed namespace that lookup would miss it and a failed comparison would not print
// the issue this way.
void PrintTo(const GrpcFieldIssue& i, std::ostream* out) {
  // An absent position prints as "-", so an issue with no place ends in "-:-, -..-" and cannot be
  // mistaken for one at 0.
  auto n = [](const std::optional<std::uint32_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  *out << "{" << i.path << ", " << i.message << ", " << n(i.line) << ":" << n(i.column) << ", " << n(i.from)
             << ".." << n(i.to) << "}";
}

namespace {

using testing::shop_message;

// Sets all four positions at once. An issue without a place is written out with std::nullopt
// instead, as in FormatsIssuesOnePerLine.
GrpcFieldIssue placed(std::string path, std::string message, std::uint32_t line, std::uint32_t column,
                      std::uint32_t from, std::uint32_t to) {
  return {std::move(path), std::move(message), line, column, from, to};
}

//! The issue on `part` of the one-line `text` (its first occurrence after `after`).
GrpcFieldIssue on(const std::string& text, const std::string& part, std::string path, std::string message,
                  std::size_t after = 0) {
  // find counts bytes, which equal UTF-16 units only in ASCII text, so this helper serves ASCII
  // texts alone. In `items`, "7.5" starts at byte 41, giving column 42 and the range 41..44.
  // `part` has to occur after `after`, since npos would be cut down to a meaningless 32-bit
  // offset.
  const auto at = static_cast<std::uint32_t>(text.find(part, after));
  return placed(std::move(path), std::move(message), 1, at + 1, at, at + static_cast<std::uint32_t>(part.size()));
}

TEST(MessageJsonTest, IssuesArePlacedOnTheKeyOrValueAtFault) {
  struct Case {
    std::string type;
    std::string text;
    std::vector<GrpcFieldIssue> expected;
  };
  const std::string items = R"({"items": [{"quantity": 1}, {"quantity": 7.5}]})";
  // The second key holds an escaped quote, so its path needs the bracket form with the quote
  // escaped again.
  const std::string labels = R"({"labels": {"content-type": 5, "a\"b": 6}})";
  // Of two equal keys the later value is the one judged: the valid 1 raises nothing and the issue
  // lands on "x".
  const std::string twice = R"({"count": 1, "name": "n", "count": "x"})";
  // The issue goes on the key that comes second in the text, and the message names that key first.
  const std::string oneof = R"({"email": "a", "phone": "b"})";
  // A bad map key does not stop the check of its value, so this text yields two issues.
  const std::string map_key = R"({"byNumber": {"abc": {"quantity": "q"}}})";
  const std::vector<Case> cases = {
      {"Named", "{\"name\": }", {placed("$", "Not valid JSON: expected value", 1, 10, 9, 10)}},
      {"Named", "{\n  \"nmae\": \"x\"\n}", {placed("$.nmae", "unknown field \"nmae\" (Named has: name)", 2, 3, 4, 10)}},
      {"Order", items, {on(items, "7.5", "$.items[1].quantity", "int32 7.5 is not a whole number")}},
      {"Order", labels,
       {on(labels, "5", "$.labels[\"content-type\"]", "expected a string, got number 5"),
        on(labels, "6", "$.labels[\"a\\\"b\"]", "expected a string, got number 6")}},
      {"Order", twice, {on(twice, "\"x\"", "$.count", "int32 \"x\" is not an integer")}},
      {"Order", oneof, {on(oneof, "\"phone\"", "$.phone", "\"phone\" and \"email\" are both in oneof \"contact\"; set only one")}},
      {"Order", map_key,
       {on(map_key, "\"abc\"", "$.byNumber.abc", "map key: int32 \"abc\" is not an integer"),
        on(map_key, "\"q\"", "$.byNumber.abc.quantity", "int32 \"q\" is not an integer")}},
      {"Order", "null", {placed("$", "expected an object (Order), got null null", 1, 1, 0, 4)}},
      {"Order", "  \n\t ", {}},
      {"Order", "", {}},
      {"Order", R"({"numbers": [1, 2]})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(check_json_message(shop_message(c.type), c.text), c.expected);
  }
}

TEST(MessageJsonTest, NestingBeyondOneHundredTwentySevenIsNotJson) {
  // Builds an object holding levels - 1 nested arrays, so nested(127) has 126 "[" and nested(128)
  // has 127.
  auto nested = [](int levels) {
    // The message object is the first level.
    return R"({"anyValue": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // The text may still draw issues from the field checks; the test only requires that none of them
  // is a parse error.
  for (const auto& issue : check_json_message(shop_message("Order"), nested(127))) {
    EXPECT_FALSE(issue.message.starts_with("Not valid JSON")) << issue.message;
  }
  // The first "[" is at offset 13, so the 127th, which opens level 128, is at 13 + 126 = 139. The
  // expected issue therefore covers 139..140 at column 140.
  const std::string deep = nested(128);
  const auto at = static_cast<std::uint32_t>(deep.find('[') + 126);
  EXPECT_EQ(check_json_message(shop_message("Order"), deep),
            std::vector{placed("$", "Not valid JSON: recursion limit exceeded", 1, at + 1, at, at + 1)});
  // A fault before the deep bracket is the one reported.
  const auto broken = check_json_message(shop_message("Order"), "{\"a\" 1, " + deep.substr(1));
  // substr(1) drops the opening brace of `deep`, so the rest continues the object begun by {"a" 1.
  // The missing colon shows at the 1, offset 5, hence column 6.
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].column, 6u);
}

// The list of issues is capped at 50, and the ones kept are the first in text order, each with its
// own position.
TEST(MessageJsonTest, SixtyProblemsGiveFiftyPlacedIssues) {
  std::string text = "{\"numbers\": [";
  for (int i = 0; i < 60; ++i) text += i == 0 ? "\"a\"" : ",\"a\"";
  text += "]}";
  const auto issues = check_json_message(shop_message("Order"), text);
  ASSERT_EQ(issues.size(), 50u);
  // The opening {"numbers": [ takes 13 characters and each "a" with its comma takes 4, so element
  // 49 starts at 13 + 196 = 209. Searching from there finds that element and not an earlier equal
  // one.
  EXPECT_EQ(issues[49], on(text, "\"a\"", "$.numbers[49]", "int32 \"a\" is not an integer", 13 + 49 * 4));
}

// A text that passes the field checks can still be refused by the library. That verdict comes back
// as one issue on "$" with no line or offsets, and without the library's own " at line " suffix.
TEST(MessageJsonTest, TheLibraryJudgesWhatTheChecksAccept) {
  // The checks take a space as the date-time separator; the library does not.
  const auto issues = check_json_message(shop_message("Order"), R"({"created": "2026-01-31 12:00:00Z"})");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].path, "$");
  EXPECT_FALSE(issues[0].message.empty());
  EXPECT_FALSE(issues[0].message.starts_with("Not valid JSON"));
  EXPECT_EQ(issues[0].message.find(" at line "), std::string::npos);
  EXPECT_FALSE(issues[0].line.has_value());
  EXPECT_FALSE(issues[0].from.has_value());
  // Encoding refuses the same text, so checking and encoding agree.
  EXPECT_FALSE(json_to_protobuf(shop_message("Order"), R"({"created": "2026-01-31 12:00:00Z"})").has_value());
}

TEST(MessageJsonTest, EncodesOrReturnsTheIssues) {
  // 0x0a is field 1 with wire type 2 (length-delimited), followed by the length 1 and the byte x.
  EXPECT_EQ(json_to_protobuf(shop_message("Named"), R"({"name": "x"})"), std::string("\x0a\x01x"));
  // Blank text counts as an empty message, which encodes to no bytes.
  EXPECT_EQ(json_to_protobuf(shop_message("Named"), " \n "), std::string());
  EXPECT_EQ(json_to_protobuf(shop_message("Nothing"), "{}"), std::string());
  const auto refused = json_to_protobuf(shop_message("Named"), R"({"name": 1})");
  ASSERT_FALSE(refused.has_value());
  // The error of a refused encoding is the same issue list that the check gives.
  EXPECT_EQ(refused.error(), check_json_message(shop_message("Named"), R"({"name": 1})"));
}

// The line and column are added in brackets only when present; the offsets 12..13 never appear in
// the text.
TEST(MessageJsonTest, FormatsIssuesOnePerLine) {
  const std::vector<GrpcFieldIssue> issues = {placed("$.name", "expected a string, got number 1", 2, 11, 12, 13),
                                              GrpcFieldIssue{"$", "bad", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  EXPECT_EQ(format_message_issues("shop.Named", issues),
            "The request message does not match shop.Named:\n"
            "• $.name: expected a string, got number 1 (line 2, column 11)\n"
            "• $: bad");
}

TEST(MessageJsonTest, PositionsBecomeByteOffsets) {
  struct Case {
    std::string text;
    std::uint32_t line;
    std::uint32_t column;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"ab\ncd", 2, 2, 4}, {"ab\ncd", 1, 0, 0},  {"ab\ncd", 1, 99, 2},         {"ab\ncd", 3, 1, std::nullopt},
      {"ab\ncd", 0, 1, std::nullopt}, {"xé", 1, 3, 1}, {"\n😀", 2, 4, 1}, {"", 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.line) + ":" + std::to_string(c.column));
    EXPECT_EQ(position_to_byte_offset(c.text, c.line, c.column), c.expected);
  }
  EXPECT_EQ(strip_position_suffix("expected value at line 1 column 10"), "expected value");
  EXPECT_EQ(strip_position_suffix("no position"), "no position");
}

TEST(MessageJsonTest, SkipsValuesAndLocatesPaths) {
  const std::string text = R"( {"a": [1, {"b": "x\"]"}], "a": [true, [] ], "c": "open)";
  std::size_t cursor = 0;
  // The object is not closed: its span runs to the end.
  EXPECT_EQ(skip_json_value(text, cursor), (ByteSpan{1, text.size()}));
  // The string holds an escaped quote and a "]"; neither may end it, so the span reaches the "}"
  // after the closing quote.
  cursor = text.find("\"x");
  EXPECT_EQ(skip_json_value(text, cursor), (ByteSpan{text.find("\"x"), text.find("}")}));
  // Starting inside the string, the scanner sees a bare word, which may run to the end of the
  // text.
  cursor = text.find("open");
  EXPECT_EQ(skip_json_value(text, cursor), (ByteSpan{text.find("open"), text.size()}));
  // Starting at the quote, the same characters are a string that never closes, and that gives no
  // span.
  cursor = text.find("\"open");
  EXPECT_EQ(skip_json_value(text, cursor), std::nullopt);

  const std::string closed = R"({"a": [1, {"b": 2}], "a": [true, [] ]})";
  using Segments = std::vector<IssuePathSegment>;
  // Searching from 5 skips the first "a" key, so `later` is the second one. Lookups follow the
  // later duplicate.
  const auto later = closed.find("\"a\"", 5);
  EXPECT_EQ(locate_issue_span(closed, Segments{"a"}, true), (ByteSpan{later, later + 3}));
  // The flag asks for the key's span, but an array element has no key, so its value is given.
  // Element 1 of the later array is []; in the first array it would be the object.
  EXPECT_EQ(locate_issue_span(closed, Segments{"a", std::uint64_t{1}}, true),
            (ByteSpan{closed.find("[]"), closed.find("[]") + 2}));
  // The later array has two elements, so index 2 does not exist. The next path fails as well,
  // because "b" occurs only deeper down, not at the top level.
  EXPECT_EQ(locate_issue_span(closed, Segments{"a", std::uint64_t{2}}, false), std::nullopt);
  EXPECT_EQ(locate_issue_span(closed, Segments{"b"}, false), std::nullopt);
  EXPECT_EQ(locate_issue_span(closed, Segments{}, false), (ByteSpan{0, closed.size()}));
  // Keys of letters and digits are written bare, even with a leading digit; others, the empty key
  // among them, go in brackets as JSON strings.
  EXPECT_EQ(issue_path_text(Segments{"a", std::uint64_t{3}, "2fa", "x-y", "q\"\\\n\x01", ""}),
            R"($.a[3].2fa["x-y"]["q\"\\\n\u0001"][""])");
}

// JavaScript's slice counts UTF-16 units, so it checks the offsets independently. In the first
// case the key with its quotes is 6 bytes but 4 units, giving 1..5.
TEST(MessageJsonTest, Utf16OffsetsSliceTheFaultInJavaScript) {
  // Each placed issue's from..to, sliced by node from the same text, is the key (quotes
  // included) or the value at fault.
  struct Case {
    std::string type;
    std::string text;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"Named", "{\"😀\": 1}", "\"😀\""},
      {"Named", "{\"name\": \"é😀\", \"nämé\": 1}", "\"nämé\""},
      {"Order", "{\"labels\": {\"😀😀\": 5}}", "5"},
      {"Order", "{\"labels\": {\"ä\": \"ok\"},\n \"count\": \"😀x\"}", "\"😀x\""},
      {"Order", "{\"name\": \"𝄞\", \"items\": [{}, {\"quantity\": [\"é\"]}]}", "[\"é\"]"},
      {"Order", "{\"name\": \"日本\", \"byNumber\": {\"ß\": {}}}", "\"ß\""},
      {"Order", "{\"name\": \"\\ud83d\\ude00\", \"count\": \"\\u00e9\"}", "\"\\u00e9\""},
  };
  nlohmann::json input = nlohmann::json::array();
  for (const auto& c : cases) {
    const auto issues = check_json_message(shop_message(c.type), c.text);
    // Only issues[0] is sliced below, so each text must hold exactly one fault.
    ASSERT_EQ(issues.size(), 1u) << c.text;
    ASSERT_TRUE(issues[0].from.has_value()) << c.text;
    input.push_back({{"text", c.text}, {"from", *issues[0].from}, {"to", *issues[0].to}});
  }
  testing::TempDir dir;
  const auto path = dir / "cases.json";
  // The temporary stream closes at the end of this statement, so the file is complete before node
  // reads it.
  std::ofstream(path) << input.dump();
  // With -e there is no script path in argv, so the first extra argument is process.argv[1].
  const std::string script =
      "const cases = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));"
      "process.stdout.write(JSON.stringify(cases.map(c => c.text.slice(c.from, c.to))));";
  const auto sliced = nlohmann::json::parse(
      testing::shell_output("node -e " + testing::shell_quote(script) + " " + testing::shell_quote(path.string())));
  ASSERT_EQ(sliced.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sliced[i], cases[i].fault) << cases[i].text;
}

}  // namespace
}  // namespace corvanite
