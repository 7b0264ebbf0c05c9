/*
 * Pins how JSON text becomes a Value tree, or an error whose message names a line and column. Most
 * tests parse a short text and check kinds, members or positions directly. Those for the document
 * form compare whole trees through tree_text, with nlohmann's own parse as the reference. One test
 * takes its expected results from fresh threads and then repeats the parses on a single thread, to
 * show that nothing carries over. The last two cover the wording of kind_text and the conversion
 * from an nlohmann tree.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/reader/json_parser.h"
#include "core/reader/value.h"
#include "tests/support/value_tree_text.h"

namespace corvanite::reader {
namespace {

TEST(JsonParser, KeepsNumberKinds) {
  // The checks below index by place in this list, so a new number belongs at the end.
  auto v = parse_json_value(R"([0, 5, -1, 18446744073709551615, -9223372036854775808, 5.0, 1e300,
                               18446744073709551616, -0, 1.5e-400])");
  ASSERT_TRUE(v) << v.error().message;
  const auto& items = v->items;
  EXPECT_EQ(items[0].kind, ValueKind::UInt);
  EXPECT_EQ(items[1].kind, ValueKind::UInt);
  EXPECT_EQ(items[2].kind, ValueKind::Int);
  EXPECT_EQ(items[2].sint, -1);
  EXPECT_EQ(items[3].kind, ValueKind::UInt);
  // This is 2^64 - 1, the largest UInt; one more, at index 7, becomes a Float.
  EXPECT_EQ(items[3].uint, 18446744073709551615ull);
  // This is -2^63, the smallest value a signed 64-bit integer holds.
  EXPECT_EQ(items[4].kind, ValueKind::Int);
  EXPECT_EQ(items[5].kind, ValueKind::Float);
  // The source spelling stays beside the number, so 5.0 can still be told from 5.
  EXPECT_EQ(items[5].text, "5.0");
  EXPECT_EQ(items[6].kind, ValueKind::Float);
  EXPECT_EQ(items[7].kind, ValueKind::Float);  // beyond 64 bits
  EXPECT_EQ(items[8].kind, ValueKind::UInt);   // -0 is not negative
  EXPECT_EQ(items[9].kind, ValueKind::Float);  // underflow reads as zero
  // Too small a number is accepted as zero, while too large a one, such as 1e400, is an error in
  // the table of messages below.
  EXPECT_EQ(items[9].number, 0.0);
}

TEST(JsonParser, RepeatedKeysKeptOrMerged) {
  const char* text = R"({"a": 1, "b": 2, "a": 3})";
  auto kept = parse_json_value(text, RepeatedKeys::Keep);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->members.size(), 3u);
  auto merged = parse_json_value(text, RepeatedKeys::Merge);
  ASSERT_TRUE(merged);
  // ASSERT, because the next lines index the members. The three pairs become two: a takes 1, then
  // 3 replaces it in place.
  ASSERT_EQ(merged->members.size(), 2u);
  EXPECT_EQ(merged->members[0].key, "a");
  EXPECT_EQ(merged->members[0].value.uint, 3u);  // last value, first position
  EXPECT_EQ(merged->members[1].key, "b");
}

TEST(JsonParser, DecodesStrings) {
  auto v = parse_json_value(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00é")");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->text, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\xc3\xa9");
}

TEST(JsonParser, ErrorsNameLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
  };
  // An unexpected byte is named at its own column: in "[1 2]" the 2 stands at column 4. Where the
  // text ends too early, the last byte is named, so the five bytes of "[1, 2" fail at column 5;
  // the empty text still says column 1. A raw newline inside a string counts on the line it ends.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\n  \"a\": 1,\n  b: 2}", "key must be a string at line 3 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"01", "trailing characters at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"1.", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"@", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto v = parse_json_value(c.text);
    // error() may only be asked of a failed parse, so a text that unexpectedly reads ends the test
    // here.
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().kind, CoreErrorKind::SerializationError);
    EXPECT_EQ(v.error().message, c.message) << c.text;
  }
}

TEST(JsonParser, DeepNestingIsAnErrorNotACrash) {
  // The first depth is one past the limit; the second is deep enough that unchecked recursion
  // could exhaust the stack.
  for (std::size_t depth : {kMaxValueDepth + 1, std::size_t{100000}}) {
    std::string arrays(depth, '[');
    arrays += std::string(depth, ']');
    auto a = parse_json_value(arrays);
    ASSERT_FALSE(a);
    // Only the start is compared, so the limit can change without an edit here.
    EXPECT_TRUE(a.error().message.starts_with("recursion limit exceeded")) << a.error().message;

    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    auto o = parse_json_value(objects, RepeatedKeys::Merge);
    ASSERT_FALSE(o);
    EXPECT_TRUE(o.error().message.starts_with("recursion limit exceeded"));
  }
  // Exactly kMaxValueDepth levels still read: the limit itself is allowed.
  std::string fits(kMaxValueDepth, '[');
  fits += std::string(kMaxValueDepth, ']');
  EXPECT_TRUE(parse_json_value(fits));
}

TEST(JsonParser, RecordsWhereEachValueStarts) {
  auto v = parse_json_value("{\n  \"a\": [1,\n    true]\n}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->pos.line, 1u);
  const Value& a = v->members[0].value;
  EXPECT_EQ(a.pos.line, 2u);
  EXPECT_EQ(a.pos.column, 8u);
  EXPECT_EQ(a.items[1].pos.line, 3u);
  EXPECT_EQ(a.items[1].pos.column, 5u);
}

TEST(JsonParser, AsDocumentGivesTheTreeOfTheJsonDocument) {
  // Keys sort by their bytes: in the second text the empty key comes first, then Z, a, aa, the e
  // with a combining accent, z, and last the single é, whose first byte is c3.
  const char* const texts[] = {
      R"({"b":1,"a":2,"b":3})",
      R"({"z":{"y":1,"x":[{"d":0,"c":1,"d":2}],"y":{"q":1}},"":0,"Z":1,"\u00e9":2,"e\u0301":3,"aa":4,"a":5})",
      R"([{"k":1,"k":2},[{"b":0,"a":0}],"x\n\u00fc\ud83d\ude00"])",
      R"({"n":[0,-0,-1,5.0,1.50,-0.0,1e-400,-1e-400,18446744073709551615,18446744073709551616,-9223372036854775809,0.1e1]})",
      "{\n  \"b\" : [ true , false , null ] ,\r\n  \"a\" : { }\n}",
      R"("plain")",
      "3.25",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto tree = parse_json_as_document(text);
    ASSERT_TRUE(tree) << tree.error().message;
    // nlohmann::json keeps object members sorted by key, and a repeated key ends with its last
    // value, so the first text becomes a 2, b 3.
    auto document = value_from_json(nlohmann::json::parse(text));
    ASSERT_TRUE(document);
    EXPECT_EQ(testing_support::tree_text(*tree), testing_support::tree_text(*document));
  }
  // What the source form keeps and the document's form does not: positions, number texts
  // and the members' own order.
  EXPECT_EQ(testing_support::tree_text(*parse_json_value(R"({"b":1.50,"a":0})")), "@1:1{1:b=@1:6f3ff8000000000000s4:1.50,1:a=@1:15u0,}");
  // Here a comes before b, and 1.50 is left only as the bits of the double 1.5.
  EXPECT_EQ(testing_support::tree_text(*parse_json_as_document(R"({"b":1.50,"a":0})")), "{1:a=u0,1:b=f3ff8000000000000,}");
  // Its errors are the source form's.
  EXPECT_EQ(parse_json_as_document("{\"a\":1,}").error().message, "trailing comma at line 1 column 8");
  std::string too_deep(kMaxValueDepth + 1, '[');
  too_deep += std::string(kMaxValueDepth + 1, ']');
  EXPECT_FALSE(parse_json_as_document(too_deep));
}

// A thread's parses share their working lists: what one parse leaves behind (a failure
// half way through an object, a long array, a deep nesting) never shows in the next.
TEST(JsonParser, ParsesOneAfterAnotherAreEachTheirOwn) {
  std::string long_array = "[";
  // Each number leaves a comma behind it; the object added after the loop follows the last one and
  // keeps the array valid.
  for (int i = 0; i < 500; ++i) long_array += std::to_string(i) + ",";
  long_array += "{\"end\":true}]";
  std::string deep;
  // One level fewer than the limit, because the innermost array adds the last: this text is as
  // deep as a readable one can be.
  for (std::size_t i = 0; i < kMaxValueDepth - 1; ++i) deep += "{\"k\":";
  deep += "[1]" + std::string(kMaxValueDepth - 1, '}');
  const std::string texts[] = {
      R"({"a":{"b":[1,2,{"c":3}],"d":"x"},"e":[[],{}]})",
      R"({"a":{"b":[1,2,{"c":3,)",  // fails inside three open containers
      R"({"z":1,"y":{"x":[true]}})",
      long_array,
      R"([{"q":[{"r":{"s":1,"s":2}}]},"t"])",
      deep,
      R"({"b":1,"a":{"d":[0],"c":null}})",
      R"([1,2,]])",  // fails with an array open
      R"({})",
  };
  // What each text gives when it is the first parse of its thread.
  std::vector<std::string> first_of_thread;
  for (const auto& text : texts) {
    // Joined before the next text starts, so the threads never run together and the captured
    // vector needs no lock.
    std::thread([&] {
      auto source = parse_json_value(text, RepeatedKeys::Merge);
      auto document = parse_json_as_document(text);
      first_of_thread.push_back(source ? testing_support::tree_text(*source) : source.error().message);
      first_of_thread.push_back(document ? testing_support::tree_text(*document) : document.error().message);
    }).join();
  }
  for (int pass = 0; pass < 2; ++pass) {
    // Each text has two entries, source form first and then document form, so the parses below
    // must keep the order of the pushes above. The nine texts use 0 to 17, and each pass starts
    // again at 0.
    std::size_t k = 0;
    for (const auto& text : texts) {
      // Shortens the trace of the long and the deep text; substr takes what there is of a shorter
      // one.
      SCOPED_TRACE(text.substr(0, 60));
      auto source = parse_json_value(text, RepeatedKeys::Merge);
      auto document = parse_json_as_document(text);
      EXPECT_EQ(source ? testing_support::tree_text(*source) : source.error().message, first_of_thread[k++]);
      EXPECT_EQ(document ? testing_support::tree_text(*document) : document.error().message, first_of_thread[k++]);
    }
  }
}

TEST(ValueText, KindTexts) {
  struct Case {
    Value value;
    std::string text;
  };
  // The wording keeps kinds apart that could look alike: 5.0 keeps its fraction beside the integer
  // 5, -0.0 keeps its sign, and the string "true" is quoted where the boolean is not. Quotes,
  // backslashes and newlines inside a string are escaped.
  const Case cases[] = {
      {Value::null(), "null"},
      {Value::of_bool(true), "boolean `true`"},
      {Value::of_bool(false), "boolean `false`"},
      {Value::of_uint(5), "integer `5`"},
      {Value::of_int(-1), "integer `-1`"},
      {Value::of_float(5.0), "floating point `5.0`"},
      {Value::of_float(1.5), "floating point `1.5`"},
      {Value::of_float(1e300), "floating point `1e300`"},
      {Value::of_float(1e-7), "floating point `1e-7`"},
      {Value::of_float(-0.0), "floating point `-0.0`"},
      {Value::of_float(1500.5), "floating point `1500.5`"},
      {Value::of_float(18446744073709551616.0), "floating point `18446744073709551616.0`"},
      {Value::of_string("true"), "string \"true\""},
      {Value::of_string("a\"b\\\n"), "string \"a\\\"b\\\\\\n\""},
      {Value::array(), "sequence"},
      {Value::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_text(c.value), c.text);
}

TEST(ValueText, FromNlohmannKeepsKindsAndCapsDepth) {
  auto v = value_from_json(nlohmann::json::parse(R"({"a": [1, -2, 2.5, "x", null, true]})"));
  ASSERT_TRUE(v);
  const auto& a = v->members[0].value.items;
  EXPECT_EQ(a[0].kind, ValueKind::UInt);
  EXPECT_EQ(a[1].kind, ValueKind::Int);
  EXPECT_EQ(a[2].kind, ValueKind::Float);
  EXPECT_EQ(a[3].kind, ValueKind::String);
  EXPECT_EQ(a[4].kind, ValueKind::Null);
  EXPECT_EQ(a[5].kind, ValueKind::Bool);

  nlohmann::json deep = 1;
  // Each round wraps the tree in one more array, moving it instead of copying all the levels
  // below. Built in memory, it has passed no parser's depth check, so value_from_json must refuse
  // it by itself.
  for (int i = 0; i < 1000; ++i) deep = nlohmann::json::array({std::move(deep)});
  EXPECT_FALSE(value_from_json(deep));
}

}  // namespace
}  // namespace corvanite::reader
