// The checks of a JSON request message against its message type: each rule's message,
// the key-or-value choice, and the bounds (50 issues, the 40-character preview).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/grpc/json/message_checks.h"
#include "core/reader/json_parser.h"
#include "tests/core/protocols/grpc/shop_fixture.h"

namespace corvanite {
namespace {

using testing::shop_message;

// One issue in a form that is easy to write in a table and to compare: the path segments are
// joined into one string, and the root is the empty string.
struct Found {
  std::string path;
  std::string message;
  // True when the problem is the key itself, such as an unknown field, a bad map key or the second
  // member of a oneof. Rows that leave it out expect an issue about the value.
  bool at_key = false;
  bool operator==(const Found&) const = default;
};

// gtest finds this by argument lookup and uses it to print mismatches; without it a failure would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{" << f.path << ", " << f.message << ", " << f.at_key << "}";
}

// Parses the text and returns the issues in the order in which they were reported. The type is the
// short name within the shop fixture.
std::vector<Found> check(const std::string& type, const std::string& text) {
  // Repeated keys are merged at this point, before the checks run, so the checks judge one value
  // per key.
  auto value = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  EXPECT_TRUE(value.has_value()) << text;
  std::vector<Found> out;
  for (const auto& issue : check_message_value(shop_message(type), *value)) {
    std::string path;
    for (const auto& segment : issue.segments) {
      // A segment is either a field name or map key, or an array index. The second element of
      // `numbers` becomes "/numbers/1", counted from 0.
      if (const auto* key = std::get_if<std::string>(&segment)) path += "/" + *key;
      else path += "/" + std::to_string(std::get<std::uint64_t>(segment));
    }
    out.push_back({path, issue.message, issue.at_key});
  }
  return out;
}

// An empty `expected` means that the text must be accepted without an issue.
struct CheckCase {
  std::string type;
  std::string text;
  std::vector<Found> expected;
};

TEST(MessageChecksTest, AcceptedForms) {
  // Several rows sit right beside a rejected form in the next test. 7.0 passes as a whole number,
  // but "7.0" in quotes does not. Base64 may lack its padding or use the URL alphabet, but may not
  // mix the alphabets. A null member of a oneof doesn't count as set, and the contents of an Any
  // are not looked into once "@type" is there.
  const std::vector<CheckCase> cases = {
      {"Item", R"({"unit_price": 1, "sku": "a"})", {}},
      {"Item", R"({"unitPrice": 1.5})", {}},
      {"Order", R"({"count": "7"})", {}},
      {"Order", R"({"count": 7.0})", {}},
      {"Order", R"({"count": " 7 "})", {}},
      {"Order", R"({"big": "-9223372036854775808", "ubig": 18446744073709551615})", {}},
      {"Order", R"({"price": "NaN", "ratio": "Infinity"})", {}},
      {"Order", R"({"price": "-Infinity", "ratio": " 1e3 "})", {}},
      {"Order", R"({"price": "inf", "ratio": ".5"})", {}},
      {"Order", R"({"paid": true, "blob": "AQI="})", {}},
      {"Order", R"({"blob": "AQI"})", {}},
      {"Order", R"({"blob": "-_8"})", {}},
      {"Order", R"({"status": 5})", {}},
      {"Order", R"({"status": "CLOSED", "statuses": ["ACTIVE", 1]})", {}},
      {"Order", R"({"email": "a", "phone": null})", {}},
      {"Order", R"({"name": null, "item": null, "items": null, "anyValue": null})", {}},
      {"Order", R"({"extra": {"@type": "x", "anything": [1, {"deep": true}]}})", {}},
      {"Order", R"({"meta": {"a": [1]}, "list": [1, "x"], "mask": "a,b.c", "nothing": {}})", {}},
      {"Order", R"({"ttl": "1.5s", "created": "2026-01-31T12:00:00.5+01:00"})", {}},
      {"Order", R"({"wrappedCount": "3", "wrappedBig": 4, "wrappedName": "n", "wrappedFlag": false})", {}},
      {"Order", R"({"byNumber": {"-3": {"sku": "x"}}, "flags": {"true": "t"}, "byId": {"9007199254740993": "v"}})", {}},
      {"Order", R"({"labels": {"content-type": "json"}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Whole lists are compared, so an unexpected extra issue fails the row too.
    EXPECT_EQ(check(c.type, c.text), c.expected);
  }
}

// Each row pins the full wording, as the texts are what the user reads. Field lists stop after
// twelve names and end in "…": Wide shows a1 to a12, while Named has one field and gets no
// ellipsis.
TEST(MessageChecksTest, EachRuleSaysWhatWasExpected) {
  // Longer than the preview, so the row that uses it is cut: the opening quote and 39 letters make
  // 40 characters, then "…" takes the place of the rest, closing quote included.
  const std::string long_text(100, 'a');
  // The long numbers mark the edge of signed 128-bit integers.
  // 170141183460469231731687303715884105728 is 2^127, one too many, so the text counts as no
  // integer at all. Its negative still fits and is reported as out of range for int64. The number
  // 1e300 is clamped to 2^127 - 1, which is why its message shows …727. With 39 digits and the
  // opening quote, the first of these also fills the preview exactly and loses its closing quote.
  const std::vector<CheckCase> cases = {
      {"Order", "null", {{"", "expected an object (Order), got null null"}}},
      {"Order", R"({"count": 7.5})", {{"/count", "int32 7.5 is not a whole number"}}},
      {"Order", R"({"count": "7.0"})", {{"/count", "int32 \"7.0\" is not an integer"}}},
      {"Order", R"({"count": 2147483648})", {{"/count", "int32 2147483648 is out of range (-2147483648 to 2147483647)"}}},
      {"Order", R"({"ubig": -1})", {{"/ubig", "uint64 -1 is out of range (0 to 18446744073709551615)"}}},
      {"Order", R"({"big": "170141183460469231731687303715884105728"})",
       {{"/big", "int64 \"170141183460469231731687303715884105728… is not an integer"}}},
      {"Order", R"({"big": "-170141183460469231731687303715884105728"})",
       {{"/big", "int64 -170141183460469231731687303715884105728 is out of range (-9223372036854775808 to "
                 "9223372036854775807)"}}},
      {"Order", R"({"big": 1e300})",
       {{"/big", "int64 170141183460469231731687303715884105727 is out of range (-9223372036854775808 to "
                 "9223372036854775807)"}}},
      {"Order", R"({"small": true})", {{"/small", "expected an integer (uint32), got boolean true"}}},
      {"Order", R"({"price": "abc"})", {{"/price", "expected a number (double), got string \"abc\""}}},
      {"Order", R"({"ratio": [1]})", {{"/ratio", "expected a number (float), got array [1]"}}},
      {"Order", R"({"paid": "true"})", {{"/paid", "expected true or false (bool), got string \"true\""}}},
      {"Order", R"({"name": 5})", {{"/name", "expected a string, got number 5"}}},
      {"Order", R"({"blob": "AQI=="})", {{"/blob", "\"AQI==\" is not valid base64 (bytes fields are base64 strings)"}}},
      {"Order", R"({"blob": "AQ I="})", {{"/blob", "\"AQ I=\" is not valid base64 (bytes fields are base64 strings)"}}},
      {"Order", R"({"blob": "+_8="})", {{"/blob", "\"+_8=\" is not valid base64 (bytes fields are base64 strings)"}}},
      {"Order", R"({"blob": 1})", {{"/blob", "expected a base64 string (bytes), got number 1"}}},
      {"Order", R"({"status": 2147483648})",
       {{"/status", "enum Status: 2147483648 is out of range (-2147483648 to 2147483647)"}}},
      {"Order", R"({"status": "OPEN"})",
       {{"/status", "\"OPEN\" is not a value of enum Status (use one of: STATUS_UNSPECIFIED, ACTIVE, CLOSED)"}}},
      {"Odd", R"({"sign": "PLUS"})",
       {{"/sign", "\"PLUS\" is not a value of enum Negative (use one of: MINUS_TWO, MINUS_ONE, ZERO)"}}},
      {"Order", R"({"status": true})", {{"/status", "expected an enum Status value name, got boolean true"}}},
      {"Order", R"({"email": "a", "phone": "b"})",
       {{"/phone", "\"phone\" and \"email\" are both in oneof \"contact\"; set only one", true}}},
      {"Order", R"({"nmae": 1})",
       {{"/nmae",
         "unknown field \"nmae\" (Order has: name, count, big, ubig, small, signedSmall, signedBig, f32, f64, sf32, "
         "sf64, ratio, …)",
         true}}},
      {"Wide", R"({"a16": 1})",
       {{"/a16", "unknown field \"a16\" (Wide has: a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, …)", true}}},
      {"Named", R"({"nmae": 1})", {{"/nmae", "unknown field \"nmae\" (Named has: name)", true}}},
      {"Nothing", R"({"x": 1})", {{"/x", "unknown field \"x\" (Nothing has no fields)", true}}},
      {"Order", R"({"numbers": [1, null, 3]})", {{"/numbers/1", "null is not allowed inside a repeated field"}}},
      {"Order", R"({"numbers": 5})", {{"/numbers", "expected an array (repeated int32), got number 5"}}},
      {"Order", R"({"items": {}})", {{"/items", "expected an array (repeated message Item), got object {}"}}},
      {"Order", R"({"labels": []})", {{"/labels", "expected an object (map<string, string>), got array []"}}},
      {"Order", R"({"byNumber": {"abc": {}}})", {{"/byNumber/abc", "map key: int32 \"abc\" is not an integer", true}}},
      {"Order", R"({"flags": {"yes": "x"}})", {{"/flags/yes", "a map<bool, …> key must be \"true\" or \"false\"", true}}},
      {"Order", R"({"labels": {"a": null}})", {{"/labels/a", "expected a string, got null null"}}},
      {"Order", R"({"item": 5})", {{"/item", "expected an object (Item), got number 5"}}},
      {"Order", R"({"extra": {}})",
       {{"/extra", "an Any needs an \"@type\" string, e.g. \"type.googleapis.com/google.protobuf.Empty\""}}},
      {"Order", R"({"extra": 1})", {{"/extra", "expected an object (Any), got number 1"}}},
      {"Order", R"({"meta": []})", {{"/meta", "expected an object (Struct), got array []"}}},
      {"Order", R"({"list": {}})", {{"/list", "expected an array (ListValue), got object {}"}}},
      {"Order", R"({"ttl": "5"})", {{"/ttl", "\"5\" is not a valid duration, e.g. \"1.5s\""}}},
      {"Order", R"({"ttl": 5})", {{"/ttl", "expected a string (duration, e.g. \"1.5s\"), got number 5"}}},
      {"Order", R"({"created": "yesterday"})",
       {{"/created", "\"yesterday\" is not a valid RFC 3339 timestamp, e.g. 2026-01-31T12:00:00Z"}}},
      {"Order", R"({"created": 0})",
       {{"/created", "expected a string (RFC 3339 timestamp, e.g. 2026-01-31T12:00:00Z), got number 0"}}},
      {"Order", R"({"mask": 1})", {{"/mask", "expected a string (field mask, e.g. \"name,address.city\"), got number 1"}}},
      {"Order", R"({"wrappedCount": "x"})", {{"/wrappedCount", "int32 \"x\" is not an integer (Int32Value)"}}},
      {"Order", R"({"wrappedFlag": "no"})",
       {{"/wrappedFlag", "expected true or false (bool), got string \"no\" (BoolValue)"}}},
      {"Order", R"({"count": ")" + long_text + R"("})",
       {{"/count", "int32 \"" + std::string(39, 'a') + "… is not an integer"}}},
      {"Order", R"({"name": {"a": [1, 2.5, "x\ny"], "b": null}})",
       {{"/name", R"(expected a string, got object {"a":[1,2.5,"x\ny"],"b":null})"}}},
      {"Order", R"({"name": ["ééééééééééééééééééééééééééééééééééééééééééé"]})",
       {{"/name", "expected a string, got array [\"éééééééééééééééééééééééééééééééééééééé…"}}},
      // The later of two equal keys is the one judged.
      {"Order", R"({"count": "x", "count": 1, "name": 1, "name": "ok"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The order of the issues and the `at_key` flag count as well, not just the texts.
    EXPECT_EQ(check(c.type, c.text), c.expected);
  }
}

TEST(MessageChecksTest, SixtyProblemsGiveTheFirstFifty) {
  std::string text = R"({"numbers": [)";
  // Sixty strings in a repeated int32 field, each wrong on its own, with a comma before all but
  // the first.
  for (int i = 0; i < 60; ++i) text += i == 0 ? "\"a\"" : ", \"a\"";
  text += "]}";
  const auto found = check("Order", text);
  // Fatal, because front() and back() below need a list that is not empty.
  ASSERT_EQ(found.size(), 50u);
  EXPECT_EQ(found.front().path, "/numbers/0");
  // The issues kept are those of elements 0 to 49, so checking stops at the bound and does not
  // drop earlier ones in favour of later ones.
  EXPECT_EQ(found.back().path, "/numbers/49");
}

TEST(MessageChecksTest, PreviewStopsAfterFortyCharacters) {
  // A value of the wrong kind far larger than the preview is cut, not written whole.
  reader::Value big = reader::Value::array();
  // About 20 million characters of content, of which the preview needs less than the first
  // element.
  for (int i = 0; i < 200000; ++i) big.items.push_back(reader::Value::of_string(std::string(100, 'x')));
  // The bracket and the quote count towards the forty: 2 + 38 letters, then "…" for what was cut.
  EXPECT_EQ(json_value_preview(big), "[\"" + std::string(38, 'x') + "…");
  // The exact limit: 38 letters and two quotes are 40 characters, so nothing is cut and no
  // ellipsis appears.
  EXPECT_EQ(json_value_preview(reader::Value::of_string(std::string(38, 'x'))), "\"" + std::string(38, 'x') + "\"");
  // Control characters are shown as JSON escapes, so a preview never puts a raw one into a
  // message.
  EXPECT_EQ(json_value_preview(reader::Value::of_string("\x01")), "\"\\u0001\"");
}

}  // namespace
}  // namespace corvanite
