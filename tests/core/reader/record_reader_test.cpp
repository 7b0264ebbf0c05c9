/*
 * Gtest cases check how JSON is read into records and enumerations, how values are written back as
 * text or as a document tree, and how a record is reset to its defaults. The sample types come
 * first: each has a constexpr table of its fields or names, handed out by a describe function that
 * is overloaded on a tag. Readers, writers, type descriptions and the emptying functions are then
 * exercised against those tables, so the order of the rows is part of what is expected. Most read
 * cases go through a shared helper that takes JSON beside the expected error text, and the
 * expected output of the text writer is often taken from nlohmann's own dump.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/reader/json_parser.h"
#include "core/reader/record_reader.h"
#include "core/reader/record_table.h"
#include "tests/core/reader/read_case.h"

namespace sample {

using namespace corvanite;

enum class Colour : std::uint8_t { Red, Green };
// Names stand in the order of the enumerators, since a variant's position is its value: "green" at
// index 1 is Colour::Green.
inline constexpr std::array<std::string_view, 2> kColourNames{"red", "green"};
constexpr reader::EnumSpec describe_enum(reader::tag<Colour>) { return {"Colour", kColourNames}; }

enum class Size : std::uint8_t { Small, Medium, Large };
inline constexpr std::array<std::string_view, 3> kSizeNames{"small", "medium", "large"};
constexpr reader::EnumSpec describe_enum(reader::tag<Size>) { return {"Size", kSizeNames}; }

// A single variant, to reach the error wording that names one choice with neither "or" nor "one
// of".
enum class Only : std::uint8_t { One };
inline constexpr std::array<std::string_view, 1> kOnlyNames{"one"};
constexpr reader::EnumSpec describe_enum(reader::tag<Only>) { return {"Only", kOnlyNames}; }

// One member for each integer type under test, so that a range error can be tied to one width and
// sign. The zero defaults let a test tell a member that was absent from one that was read.
struct Widths {
  std::uint8_t a = 0;
  std::uint16_t b = 0;
  std::uint32_t c = 0;
  std::uint64_t d = 0;
  std::int32_t e = 0;
  std::int64_t f = 0;
};

const reader::RecordSpec<Widths>& describe_record(reader::tag<Widths>) {
  // The spec is returned by reference, so it needs static storage, and the field array it is built
  // from is kept static alongside it.
  static constexpr std::array kFields{
      CORV_FIELD(Widths, a), CORV_FIELD(Widths, b), CORV_FIELD(Widths, c),
      CORV_FIELD(Widths, d), CORV_FIELD(Widths, e), CORV_FIELD(Widths, f),
  };
  static constexpr reader::RecordSpec<Widths> kSpec{"Widths", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Widths)

struct Item {
  std::string name;                // required
  Colour colour = Colour::Green;   // defaulted
  std::optional<std::string> note;  // optional
  std::vector<std::string> tags;
  bool on = true;
};

// Row order matters beyond lookup: an array is read into the fields by position, and the writer
// emits keys in this order. In ["a", "red", null, [], true] the second element is the colour
// because colour is the second row.
const reader::RecordSpec<Item>& describe_record(reader::tag<Item>) {
  static constexpr std::array kFields{
      CORV_FIELD(Item, name, reader::Presence::Required), CORV_FIELD(Item, colour),
      CORV_FIELD(Item, note), CORV_FIELD(Item, tags), CORV_FIELD(Item, on),
  };
  static constexpr reader::RecordSpec<Item> kSpec{"Item", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Item)

//! A record that cannot be copied: its spare is its own.
struct Sole {
  std::string name;
  // Has no row in the table, so emptying a Sole leaves it as it was. As a unique_ptr it also
  // removes the copy constructor of Sole and of any record holding one by value.
  std::unique_ptr<int> spare;
};

const reader::RecordSpec<Sole>& describe_record(reader::tag<Sole>) {
  static constexpr std::array kFields{CORV_FIELD(Sole, name)};
  static constexpr reader::RecordSpec<Sole> kSpec{"Sole", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Sole)

struct HoldsSole {
  std::string label = "first";
  Sole sole;
};

const reader::RecordSpec<HoldsSole>& describe_record(reader::tag<HoldsSole>) {
  static constexpr std::array kFields{CORV_FIELD(HoldsSole, label), CORV_FIELD(HoldsSole, sole)};
  // Checked while compiling: one field that cannot be copied, sole, makes the whole table unfit
  // for emptying, although label alone could be reset.
  static_assert(!reader::can_empty_record<HoldsSole>(kFields));
  static constexpr reader::RecordSpec<HoldsSole> kSpec{"HoldsSole", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(HoldsSole)

struct Shelf {
  std::string title = "untitled";
  Widths widths{.a = 7};  //!< not Widths{}: emptied to this, never to a new Widths
  Item item;
  std::vector<std::string> labels;
  // The default is a set value, so emptying has to bring "kept" back; clearing the optional would
  // give a different record from a new one.
  std::optional<std::string> note = "kept";
  std::optional<std::string> extra;
};

// At namespace scope, for empty_record_inline and nested_record_field.
constexpr std::array kShelfFields{CORV_FIELD(Shelf, title), CORV_FIELD(Shelf, widths), CORV_FIELD(Shelf, item),
                                  CORV_FIELD(Shelf, labels), CORV_FIELD(Shelf, note), CORV_FIELD(Shelf, extra)};

const reader::RecordSpec<Shelf>& describe_record(reader::tag<Shelf>) {
  // The counterpart of the HoldsSole assertion: adding a field that cannot be copied to Shelf
  // stops the build here, where otherwise emptying would be refused at run time.
  static_assert(reader::can_empty_record<Shelf>(kShelfFields));
  static constexpr reader::RecordSpec<Shelf> kSpec{"Shelf", kShelfFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Shelf)

//! A shelf emptied through its own table, beside members of each kind.
struct Crate {
  Shelf shelf;
  // These defaults are non-zero or non-empty on purpose: resetting to the type's own empty value
  // would show up as a difference from a new Crate.
  std::uint32_t count = 3;
  Size size = Size::Large;
  std::string code = "c-1";
  std::vector<Item> items;
  std::optional<std::uint16_t> weight;
};

// The shelf row also carries the shelf's own table, which lets emptying descend into its members,
// so their buffers survive. The table is a namespace-scope constant because it is later passed as
// a template argument.
constexpr std::array kCrateFields{CORV_NESTED_RECORD_FIELD(Crate, shelf, kShelfFields), CORV_FIELD(Crate, count),
                                  CORV_FIELD(Crate, size),  CORV_FIELD(Crate, code),
                                  CORV_FIELD(Crate, items), CORV_FIELD(Crate, weight)};

const reader::RecordSpec<Crate>& describe_record(reader::tag<Crate>) {
  static constexpr reader::RecordSpec<Crate> kSpec{"Crate", kCrateFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Crate)

}  // namespace sample

namespace corvanite::reader {
namespace {

using testing::expect_cases;
using testing::read_ok;

TEST(RecordReader, IntegerWidthsRangeAndFraction) {
  // In each row the second text is the expected error, empty when the read succeeds. A third text,
  // used in later tests, is the outcome in Command mode where it differs from Stored mode. Here
  // 4294967296 is still an integer and fails on range, while 18446744073709551616 is one past the
  // largest 64-bit unsigned value, is parsed as floating point, and so fails on type.
  expect_cases<sample::Widths>({
      {R"({"a": 255, "b": 65535, "c": 4294967295, "d": 18446744073709551615})", ""},
      {R"({"a": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"a": -1})", "invalid value: integer `-1`, expected u8"},
      {R"({"b": 65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"b": -1})", "invalid value: integer `-1`, expected u16"},
      {R"({"b": 5.0})", "invalid type: floating point `5.0`, expected u16"},
      {R"({"b": "5"})", "invalid type: string \"5\", expected u16"},
      {R"({"b": null})", "invalid type: null, expected u16"},
      {R"({"c": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"c": 1e300})", "invalid type: floating point `1e300`, expected u32"},
      {R"({"c": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"d": 18446744073709551616})", "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {R"({"e": -2147483648, "f": -9223372036854775808})", ""},
      {R"({"e": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"e": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"f": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"e": true})", "invalid type: boolean `true`, expected i32"},
  });
  // An array fills the fields by table position, so the sixth element, -6, lands in f.
  auto w = read_ok<sample::Widths>(R"([1, 2, 3, 4, -5, -6])");
  EXPECT_EQ(w.a, 1);
  EXPECT_EQ(w.f, -6);
}

TEST(RecordReader, FloatsTakeEveryJsonNumber) {
  struct Case {
    std::string json;
    // Empty means that the read must be refused: a string holding digits and a null are not
    // numbers.
    std::optional<double> value;
  };
  // Integers are accepted as doubles, and so is 18446744073709551616, which is 2 to the power 64
  // and is held exactly by a double.
  for (const Case& c : {Case{"2.5", 2.5}, Case{"7", 7.0}, Case{"-3", -3.0}, Case{"1e300", 1e300},
                        Case{"18446744073709551616", 18446744073709551616.0}, Case{"\"2.5\"", std::nullopt},
                        Case{"null", std::nullopt}}) {
    auto value = parse_json_value(c.json);
    ASSERT_TRUE(value) << c.json;
    auto read = Codec<double>::read(*value, ReadMode::Command);
    ASSERT_EQ(read.has_value(), c.value.has_value()) << c.json;
    // The value is looked at only after both sides agree that there is one; a refused read has
    // none to dereference.
    if (c.value) {
      EXPECT_EQ(*read, *c.value) << c.json;
    }
  }
  auto text = parse_json_value("\"2.5\"");
  EXPECT_EQ(Codec<double>::read(*text, ReadMode::Command).error().message,
            "invalid type: string \"2.5\", expected f64");
}

TEST(RecordReader, RecordRulesInBothModes) {
  // Unknown keys are skipped whatever their value, even when repeated, while a repeated known key
  // is an error in Stored mode only. An array may stop early if the fields left over are not
  // required: ["a"] is accepted, but [] leaves name without a value and is refused.
  expect_cases<sample::Item>({
      {R"({"name": "a"})", ""},
      {R"({"name": "a", "unknown": [1, {"x": null}]})", ""},
      {R"({})", "missing field `name`"},
      {R"({"colour": "red"})", "missing field `name`"},
      {R"({"name": "a", "name": "b"})", "duplicate field `name`", ""},
      {R"({"x": 1, "x": 2, "name": "a"})", ""},
      {R"({"name": null})", "invalid type: null, expected a string"},
      {R"({"name": "a", "note": null})", ""},
      {R"({"name": "a", "note": 7})", "invalid type: integer `7`, expected a string"},
      {R"({"name": "a", "on": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"name": "a", "tags": "x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"name": "a", "tags": ["x", 1]})", "invalid type: integer `1`, expected a string"},
      {R"("a")", "invalid type: string \"a\", expected struct Item"},
      {R"(null)", "invalid type: null, expected struct Item"},
      {R"([])", "invalid length 0, expected struct Item with 5 elements"},
      {R"(["a"])", ""},
      {R"(["a", "red", null, [], true])", ""},
      {R"(["a", "red", null, [], true, 1])", "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
      // A bad value is reported before the surplus length.
      {R"(["a", "blue", null, [], true, 1])", "unknown variant `blue`, expected `red` or `green`"},
  });
}

// Members usually come in the table's order, and the reader looks there first; any other
// order, unknown keys between them and a key repeated after later ones read the same.
TEST(RecordReader, MemberOrderDoesNotChangeWhatIsRead) {
  struct Case {
    std::string_view json;
    std::array<std::int64_t, 6> values;  // a..f
  };
  // Members missing from the JSON are expected as 0, their default. Keys such as "bb", "b2" and ""
  // check that a near match to a field name is still treated as unknown.
  for (const Case& c : {
           Case{R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6})", {1, 2, 3, 4, 5, 6}},
           Case{R"({"f": 6, "e": 5, "d": 4, "c": 3, "b": 2, "a": 1})", {1, 2, 3, 4, 5, 6}},
           Case{R"({"c": 3, "a": 1, "f": 6, "b": 2})", {1, 2, 3, 0, 0, 6}},
           Case{R"({"a": 1, "x": 9, "b": 2, "bb": 7, "c": 3, "": 0, "d": 4})", {1, 2, 3, 4, 0, 0}},
           Case{R"({"b": 2, "c": 3, "a": 1, "b2": 5, "c": 4})", {1, 2, 4, 0, 0, 0}},
           Case{R"({"e": -5, "f": -6})", {0, 0, 0, 0, -5, -6}},
       }) {
    // Merging lets a repeated key through with its last value: in the row with "c": 3 and later
    // "c": 4, c ends as 4. The refusal of repeats is checked separately below.
    auto v = parse_json_value(c.json, RepeatedKeys::Merge);
    ASSERT_TRUE(v) << c.json;
    auto w = Codec<sample::Widths>::read(*v, ReadMode::Command);
    ASSERT_TRUE(w) << c.json << ": " << w.error().message;
    // Only d needs the cast: turning a 64-bit unsigned value into a signed one inside braces is a
    // narrowing conversion and would not compile, whereas the other members all fit.
    const std::array<std::int64_t, 6> got{w->a, w->b, w->c, static_cast<std::int64_t>(w->d), w->e, w->f};
    EXPECT_EQ(got, c.values) << c.json;
  }
  // The repeat comes directly after the first use, or after later fields, or once the order has
  // already been broken, so detection cannot rest on comparing neighbouring keys.
  expect_cases<sample::Widths>({
      {R"({"a": 1, "b": 2, "a": 3})", "duplicate field `a`", ""},
      {R"({"a": 1, "b": 2, "c": 3, "b": 4})", "duplicate field `b`", ""},
      {R"({"a": 1, "a": 2})", "duplicate field `a`", ""},
      {R"({"f": 1, "a": 2, "f": 3})", "duplicate field `f`", ""},
  });
  expect_cases<sample::Item>({
      {R"({"colour": "red", "note": null, "tags": [], "on": false})", "missing field `name`"},
      {R"({"on": false, "tags": [], "note": "n", "colour": "red", "name": "a"})", ""},
  });
}

TEST(RecordReader, MembersInTheByteOrderOfTheirKeysReadAsInAnyOther) {
  // Item's fields in name order: colour, name, note, on, tags.
  auto sorted = read_ok<sample::Item>(R"({"colour": "red", "name": "a", "note": "n", "on": false, "tags": ["t"]})");
  // The same values in table order; both records then go through the same checks.
  auto declared = read_ok<sample::Item>(R"({"name": "a", "colour": "red", "note": "n", "tags": ["t"], "on": false})");
  for (const sample::Item* item : {&sorted, &declared}) {
    EXPECT_EQ(item->name, "a");
    EXPECT_EQ(item->colour, sample::Colour::Red);
    EXPECT_EQ(item->note, std::optional<std::string>("n"));
    EXPECT_EQ(item->tags, std::vector<std::string>{"t"});
    EXPECT_FALSE(item->on);
  }
  // "nam" and "name2" sit on either side of "name" in byte order, so they test that a reader
  // following sorted names neither stops at a near match nor loses its place: the error for note
  // is still reached.
  expect_cases<sample::Item>({
      {R"({"colour": "red", "name": "a", "name": "b"})", "duplicate field `name`", ""},
      {R"({"colour": "red", "name": "a", "note": "n", "colour": "green"})", "duplicate field `colour`", ""},
      {R"({"colour": "red", "note": "n", "on": true, "tags": []})", "missing field `name`"},
      {R"({"colour": "red", "nam": "x", "name": "a", "name2": 1, "note": 5})",
       "invalid type: integer `5`, expected a string"},
  });
}

TEST(NameOrder, EachFieldLeadsToTheOneNamedAfterIt) {
  // Sorted, the names run colour, name, note, on, tags, which are the indices 1, 0, 2, 4, 3. The
  // table below walks that chain.
  const NameOrder order({"name", "colour", "note", "tags", "on"});
  constexpr std::size_t n = 5;
  struct Case {
    std::size_t from;
    std::size_t after;
  };
  // Passing n asks for the first field in name order, and getting n back means that none follows.
  // An index outside the order, such as 9, also gives n.
  for (const Case& c : {Case{n, 1}, Case{1, 0}, Case{0, 2}, Case{2, 4}, Case{4, 3}, Case{3, n}, Case{9, n}}) {
    EXPECT_EQ(order.after(c.from, n), c.after) << c.from;
  }
  // A record with fewer fields than the order is never sent past its own.
  EXPECT_EQ(order.after(0, 2), 2U);
  // With no fields, 0 is both the starting value and the end marker.
  EXPECT_EQ(NameOrder(std::vector<std::string_view>{}).after(0, 0), 0U);
}

TEST(FieldsSeen, EachFieldIsMarkedOnceAndAloneAtEverySize) {
  // The sizes straddle 64 and 128, where one more field needs another 64-bit word or moves past
  // the fixed words.
  for (const std::size_t n : {1, 2, 63, 64, 65, 127, 128, 129, 200}) {
    FieldsSeen seen(n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_FALSE(seen.test(i)) << n << " " << i;
    // Every third field, from the last down, so that each word and the spill list are reached.
    for (std::size_t i = n; i-- > 0;) {
      if (i % 3 == 0) {
        // The call returns the earlier state, so the first call gives false and the second true
        // for the same field.
        EXPECT_FALSE(seen.test_and_set(i)) << n << " " << i;
        EXPECT_TRUE(seen.test_and_set(i)) << n << " " << i;
      }
    }
    // A full pass afterwards shows that marking one field did not mark another, for instance the
    // one at the same bit of a different word.
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen.test(i), i % 3 == 0) << n << " " << i;
  }
}

TEST(RecordReader, EnumerationRuleInBothModes) {
  // A variant is written as its name or as a map with that name as its single key and null as the
  // value. Stored mode also takes an empty map as the value; Command mode does not. The name is
  // judged before the value, so {"huge": 1} reports the unknown variant and not the integer.
  expect_cases<sample::Size>({
      {R"("small")", ""},
      {R"("Small")", "unknown variant `Small`, expected one of `small`, `medium`, `large`"},
      {R"({"large": null})", ""},
      {R"({"large": {}})", "", "invalid type: map, expected unit"},
      {R"({"large": []})", "invalid type: sequence, expected unit"},
      {R"({"large": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"huge": null})", "unknown variant `huge`, expected one of `small`, `medium`, `large`"},
      {R"({"huge": 1})", "unknown variant `huge`, expected one of `small`, `medium`, `large`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"small": null, "large": null})", "invalid value: map, expected map with a single key"},
      {R"(3)", "invalid type: integer `3`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(["small"])", "invalid type: sequence, expected string or map"},
  });
  // The list of choices is worded by its length: one name stands alone, two are joined by "or" as
  // for Colour, and three follow "one of".
  expect_cases<sample::Only>({{R"("two")", "unknown variant `two`, expected `one`"}});
}

TEST(RecordReader, WritesEveryFieldInDeclaredOrder) {
  sample::Item item;
  item.name = "n";
  // An empty optional is written as null and an empty list as [], so the key set does not depend
  // on the values.
  EXPECT_EQ(to_json(item).dump(), R"({"name":"n","colour":"green","note":null,"tags":[],"on":true})");
  item.note = "x";
  item.colour = sample::Colour::Red;
  EXPECT_EQ(to_json(item).dump(), R"({"name":"n","colour":"red","note":"x","tags":[],"on":true})");
}

TEST(RecordReader, TheTextWriterWritesWhatTheDocumentDumps) {
  sample::Item item;
  item.name = "n";
  EXPECT_EQ(to_json_text(item), R"({"name":"n","colour":"green","note":null,"tags":[],"on":true})");
  // The text of control bytes is built with an explicit length, because it begins with a NUL, at
  // which a plain C string would end.
  const std::string texts[] = {"", "plain", "q\"b\\s/", "\b\f\n\r\t", std::string("\x00\x01\x1f\x7f", 4),
                               "caf\xC3\xA9 \xF0\x9F\x94\x91"};
  for (const auto& text : texts) {
    JsonWriter w;
    w.text(text);
    EXPECT_EQ(w.str(), nlohmann::ordered_json(text).dump()) << text;
  }
  // The values cover the places where number formatting tends to change: the sign of zero, a whole
  // number that keeps its ".0", the switch to an exponent, and the smallest positive double.
  const double numbers[] = {0.0, -0.0, 30.0, 0.1, 1.5, -2.25, 1e15, 1e16, 1e21, 1e-7, 123456789.125, 5e-324};
  for (double x : numbers) {
    JsonWriter w;
    w.number(x);
    EXPECT_EQ(w.str(), nlohmann::ordered_json(x).dump()) << x;
  }
}

// Plain runs are copied eight bytes at a time: a byte to escape or a character to check at any
// offset around a word's edge is written as the document dumps it.
TEST(RecordReader, TheTextWriterFindsEveryByteToEscapeInALongText) {
  // Several pieces are direct neighbours of bytes that need escaping: "!" and "#" surround the
  // quote, "[" and "]" surround the backslash, and the space follows 0x1F. A test for special
  // bytes that is off by one would fail on them.
  const std::string pieces[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x01", "\x1f", " ", "\x7f", "!", "#", "[", "]",
                                "\xC3\xA9", "\xF0\x9F\x94\x91", "\xFF"};
  for (const std::string& piece : pieces) {
    // Offsets 7, 8 and 9 put the piece just before, at and after the edge of an eight-byte word;
    // 64 appends it after the whole run.
    for (const std::size_t at : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64}) {
      std::string text(64, 'a');
      text.insert(at, piece);
      JsonWriter w;
      w.text(text);
      std::string repaired = text;
      // By default nlohmann's dump throws on invalid UTF-8, so the expected text is built with the
      // replacement character U+FFFD already in place of the bad byte.
      if (piece == "\xFF") repaired.replace(at, 1, "\xEF\xBF\xBD");
      EXPECT_EQ(w.str(), nlohmann::ordered_json(repaired).dump()) << at << " " << static_cast<int>(piece[0]);
    }
  }
}

TEST(RecordReader, TheShortestDoubleFormDropsTheWholeNumbersFraction) {
  struct Case {
    // JSON has no form for NaN or infinity, so null is written for them. Negative zero keeps its
    // sign even when the fraction is dropped.
    double x;
    std::string_view shortest;
  } cases[] = {{30.0, "30"}, {0.5, "0.5"}, {-0.0, "-0"}, {1e21, "1e+21"}, {std::nan(""), "null"},
               {INFINITY, "null"}};
  for (const auto& c : cases) {
    JsonWriter w(DoubleForm::Shortest);
    w.number(c.x);
    EXPECT_EQ(w.str(), c.shortest) << c.x;
  }
  // The default form also writes null for NaN, so that rule does not depend on the chosen form.
  JsonWriter decimal;
  decimal.number(std::nan(""));
  EXPECT_EQ(decimal.str(), "null");
}

TEST(RecordReader, TheTextWriterRepairsInvalidUtf8AndPlacesCommas) {
  JsonWriter w;
  w.begin_array();
  // The literal is split after \xFF because a hex escape takes as many hex digits as follow, and
  // "b" is one. The text ends in the first two bytes of a three-byte character, which together
  // become one replacement character.
  w.text("a\xFF" "b\xE2\x82");
  w.begin_object();
  w.key("k");
  w.unsigned_number(1);
  w.key("s");
  w.signed_number(-2);
  w.end_object();
  w.null();
  // Raw JSON is inserted as it stands, but it still counts as an element and gets its comma.
  w.raw(R"({"x":[]})");
  w.end_array();
  EXPECT_EQ(w.str(), "[\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\",{\"k\":1,\"s\":-2},null,{\"x\":[]}]");
}

// Texts, keys and numbers that each pass the room the text has so far (from a writer's
// first 128 bytes to tens of kilobytes) are written whole, with their commas, and
// nothing more: what the document dumps for the same values.
TEST(RecordReader, TheTextWriterKeepsEveryValueAsTheTextGrows) {
  nlohmann::ordered_json expected = nlohmann::ordered_json::array();
  JsonWriter w;
  w.begin_array();
  for (std::size_t round = 0; round < 12; ++round) {
    // Lengths double from 1 to 2048 bytes, so a single text comes to outgrow the room that earlier
    // values left.
    const std::string text(std::size_t{1} << round, static_cast<char>('a' + round));
    w.text(text);
    expected.push_back(text);
    // The shift reaches at most 55 in the last round, which stays within 64 bits, while the number
    // of digits grows from 1 to 17.
    w.unsigned_number(std::uint64_t{1} << (5 * round));
    expected.push_back(std::uint64_t{1} << (5 * round));
    // Subtracting one keeps the value negative from the first round on, so a minus sign is written
    // each time.
    w.signed_number(-static_cast<std::int64_t>(round) - 1);
    expected.push_back(-static_cast<std::int64_t>(round) - 1);
    w.begin_object();
    // Keys grow from 1 to 221 characters, so a key can also be the value that forces the text to
    // grow.
    const std::string key(round * 20 + 1, 'k');
    w.key(key);
    w.text("");
    w.end_object();
    expected.push_back({{key, ""}});
  }
  w.end_array();
  EXPECT_EQ(w.str(), expected.dump());
}

TEST(RecordReader, TheDocumentWriterBuildsWhatTheTextWriterWrites) {
  // The same calls build the tree: numbers keep their kind, a raw value is parsed, a
  // repeated key replaces its value in place, and texts are kept as they are.
  const auto calls = [](JsonWriter& w, const void*) {
    w.begin_object();
    w.key("u");
    // The largest 64-bit unsigned value; it is replaced further down when the key "u" comes again.
    w.unsigned_number(18446744073709551615u);
    w.key("i");
    w.signed_number(-2);
    w.key("f");
    w.number(30.0);
    w.key("list");
    w.begin_array();
    w.begin_array();
    w.end_array();
    w.boolean(true);
    w.null();
    w.raw(R"({"x":[1]})");
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("u");
    // This takes the place of the number under "u", which stays first in the object instead of
    // moving to the end.
    w.text("again");
    w.key("bytes");
    w.text("a\xFF");
    w.end_object();
  };
  const nlohmann::ordered_json doc = build_json_document(calls, nullptr);
  EXPECT_TRUE(doc["u"].is_string());
  EXPECT_TRUE(doc["i"].is_number_integer());
  EXPECT_TRUE(doc["f"].is_number_float());
  // The tree holds the invalid byte unchanged; it is repaired only when dumped.
  EXPECT_EQ(doc["bytes"].get<std::string>(), "a\xFF");
  // The replace handler is needed because the strict default would throw on the \xFF kept in
  // "bytes".
  EXPECT_EQ(doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
            "{\"u\":\"again\",\"i\":-2,\"f\":30.0,\"list\":[[],true,null,{\"x\":[1]},{}],"
            "\"bytes\":\"a\xEF\xBF\xBD\"}");
  // A document need not be a container: one scalar call makes the root, and it keeps its unsigned
  // kind.
  const nlohmann::ordered_json unsigned_root =
      build_json_document([](JsonWriter& w, const void*) { w.unsigned_number(7); }, nullptr);
  EXPECT_TRUE(unsigned_root.is_number_unsigned());
  EXPECT_EQ(unsigned_root.dump(), "7");
}

TEST(RecordReader, TextReadersAddThePosition) {
  auto r = read_json_text<sample::Item>("{\n  \"name\": 5\n}", ReadMode::Stored);
  ASSERT_FALSE(r);
  // The position is that of the offending value: on the second line two spaces, the quoted key,
  // the colon and a space take columns 1 to 10, so the 5 is at 11.
  EXPECT_EQ(r.error().message, "invalid type: integer `5`, expected a string at line 2 column 11");
  auto m = read_json_text<sample::Item>("{\"name\": \"a\", \"name\": \"b\"}", ReadMode::Command);
  ASSERT_TRUE(m);  // a command argument holds each key once: the last wins
  EXPECT_EQ(m->name, "b");
}

TEST(RecordReader, TypeDescriptionListsFieldsTypesAndPresence) {
  // The description is followed step by step: a record gives its fields, a field gives its type,
  // and an optional gives the type of its element.
  TypeInfo t = type_info<sample::Item>();
  ASSERT_EQ(t.kind, TypeKind::Record);
  EXPECT_EQ(t.name, "Item");
  auto fields = t.fields();
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].name, "name");
  EXPECT_EQ(fields[0].presence, Presence::Required);
  EXPECT_EQ(fields[0].type().kind, TypeKind::Text);
  TypeInfo colour = fields[1].type();
  EXPECT_EQ(colour.kind, TypeKind::Enum);
  ASSERT_EQ(colour.variants.size(), 2u);
  EXPECT_EQ(colour.variants[1], "green");
  TypeInfo note = fields[2].type();
  EXPECT_EQ(note.kind, TypeKind::Optional);
  EXPECT_EQ(note.element().kind, TypeKind::Text);
  EXPECT_EQ(fields[3].type().kind, TypeKind::List);
  EXPECT_EQ(type_info<sample::Widths>().fields()[1].type().name, "u16");
}

}  // namespace
}  // namespace corvanite::reader

namespace corvanite::reader {
namespace {

TEST(EmptyRecord, EveryFieldTakesItsValueInANewRecordAndTextsKeepTheirRoom) {
  sample::Shelf shelf;
  // A hundred characters are more than the default title needs, so a buffer that was replaced
  // would show as a smaller capacity below.
  shelf.title = std::string(100, 't');
  shelf.widths = {.a = 1, .b = 2, .f = -3};
  shelf.item = {.name = "bolt", .colour = sample::Colour::Red, .note = "n", .tags = {"a"}, .on = false};
  shelf.labels = {std::string(60, 'l'), "b"};
  shelf.note.reset();
  shelf.extra = "set";
  const std::size_t title_room = shelf.title.capacity();
  const std::size_t labels_room = shelf.labels.capacity();
  ASSERT_TRUE(empty_record(describe_record(tag<sample::Shelf>{}), shelf));
  const sample::Shelf fresh;
  EXPECT_EQ(shelf.title, fresh.title);
  // 7 comes from the initialiser of the member in Shelf; a Widths made on its own would have 0
  // here.
  EXPECT_EQ(shelf.widths.a, 7);
  EXPECT_EQ(shelf.widths.b, 0);
  EXPECT_EQ(shelf.widths.f, 0);
  EXPECT_EQ(shelf.item.name, "");
  EXPECT_EQ(shelf.item.colour, sample::Colour::Green);
  EXPECT_EQ(shelf.item.note, std::nullopt);
  EXPECT_TRUE(shelf.item.tags.empty());
  EXPECT_TRUE(shelf.item.on);
  EXPECT_TRUE(shelf.labels.empty());
  EXPECT_EQ(shelf.note, fresh.note);
  EXPECT_EQ(shelf.extra, std::nullopt);
  // Equal capacity shows that the default was copied into the existing buffer. Moving a fresh
  // string or list in would have replaced it.
  EXPECT_EQ(shelf.title.capacity(), title_room);
  EXPECT_EQ(shelf.labels.capacity(), labels_room);
}

TEST(EmptyRecord, InlineEmptyingGivesWhatTheTableLoopGives) {
  // Filled away from every default, then emptied both ways: the loop over the table's
  // rows and the inline fold over the same constant table; both equal a new record.
  sample::Crate filled;
  filled.shelf.title = std::string(80, 't');
  filled.shelf.widths = {.a = 1, .d = 9};
  filled.shelf.item = {
      .name = std::string(40, 'n'), .colour = sample::Colour::Red, .note = "n", .tags = {"a"}, .on = false};
  filled.shelf.labels = {"x", std::string(30, 'y')};
  filled.shelf.note.reset();
  filled.shelf.extra = "e";
  filled.count = 11;
  filled.size = sample::Size::Small;
  filled.code = std::string(50, 'k');
  filled.items = {{.name = "i"}, {.name = "j"}};
  filled.weight = 7;
  // Comparing the written JSON covers the fields of both levels at once, without an equality
  // operator on the sample types.
  const std::string filled_text = to_json_text(filled);
  sample::Crate by_loop = filled;
  sample::Crate by_fold = filled;
  ASSERT_TRUE(empty_record(describe_record(tag<sample::Crate>{}), by_loop));
  // The table is a template argument, so the fields are known while compiling and no describe
  // function is called.
  empty_record_inline<sample::kCrateFields>(by_fold);
  const std::string fresh_text = to_json_text(sample::Crate{});
  // Guards the two comparisons below: if the filled record wrote the same text as a new one, they
  // would pass without anything being emptied.
  ASSERT_NE(filled_text, fresh_text);
  EXPECT_EQ(to_json_text(by_loop), fresh_text);
  EXPECT_EQ(to_json_text(by_fold), fresh_text);
  // The nested shelf is emptied member by member: its texts and lists keep their room.
  EXPECT_GE(by_fold.shelf.item.name.capacity(), 40u);
  EXPECT_GE(by_fold.shelf.labels.capacity(), 2u);
  EXPECT_GE(by_fold.code.capacity(), 50u);
}

TEST(EmptyRecord, ATableWithAFieldThatCannotBeCopiedIsRefusedAndTheRecordLeft) {
  sample::HoldsSole holds;
  holds.label = "second";
  holds.sole.name = "one";
  holds.sole.spare = std::make_unique<int>(4);
  // The refusal has to come before the first field is touched. label could be reset and stands
  // ahead of sole in the table, yet it must still read "second" afterwards.
  EXPECT_FALSE(empty_record(describe_record(tag<sample::HoldsSole>{}), holds));
  EXPECT_EQ(holds.label, "second");
  EXPECT_EQ(holds.sole.name, "one");
  ASSERT_NE(holds.sole.spare, nullptr);
  // The record it cannot copy has an emptiable table of its own: it leaves the spare.
  EXPECT_TRUE(empty_record(describe_record(tag<sample::Sole>{}), holds.sole));
  EXPECT_EQ(holds.sole.name, "");
  EXPECT_NE(holds.sole.spare, nullptr);
}

}  // namespace
}  // namespace corvanite::reader
