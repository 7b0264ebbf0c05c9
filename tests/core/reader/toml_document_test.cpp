// Reading collection documents from TOML: every rule's exact text and byte position.

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/reader/toml_loader.h"
#include "tests/core/reader/collection_document.h"

namespace corvanite::testing {
namespace {

using reader::DocumentFormat;

constexpr std::string_view kTomlBase = "name = \"n\"\nurl = \"u\"\n";

struct TomlCase {
  std::string text;
  std::string expected;  //!< "<message> @<line>:<byte column>"; empty when the text reads
};

// EXPECT lets the remaining rows run after one has failed, and the printed text tells which row it
// was.
void run_toml_cases(const std::vector<TomlCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(read_outcome(c.text, DocumentFormat::Toml), c.expected) << "--- text:\n" << c.text;
  }
}

// The base opens no table, so keys in `rest` belong to the root until `rest` writes a header of
// its own.
std::string with_base(std::string_view rest) { return std::string(kTomlBase) + std::string(rest); }

// The order of the names is part of the expected message, so it has to follow the order in which
// the reader lists the variants.
const std::string kMethods = "expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`";

// The place is that of the offending value, or of the table that lacks a field: 1:1 for the root,
// the header for `[[params]]`, the opening brace for an inline row. A wrong type is told before a
// missing field, so `name = 5` alone does not mention url. Columns count bytes: in the row whose
// draft holds three two-byte letters, the value of auto_ping_secs is character 47 of its line but
// byte 50, hence 3:50.
TEST(TomlDocument, FailuresGiveTheTextAndTheInnermostValuesPlace) {
  // In the `invalid length` rows the number is the index of the first required element that is
  // absent, not the size of the array. A KeyValueRow may lack its element 0 but not the key at 1,
  // so `[]` and `["p1"]` both report 1. A DnsOverride can also do without the port at index 2, so
  // `["id", "h"]` gets as far as the ip and reports 3. A row written as a table names the missing
  // field instead.
  run_toml_cases({
      {"name = 5\nurl = \"u\"\n", "invalid type: integer `5`, expected a string @1:8"},
      {"url = \"u\"\nname = 5\n", "invalid type: integer `5`, expected a string @2:8"},
      {"name = 5\n", "invalid type: integer `5`, expected a string @1:8"},
      {"name = 1.5\n", "invalid type: floating point `1.5`, expected a string @1:8"},
      {"name = true\n", "invalid type: boolean `true`, expected a string @1:8"},
      {"name = [\"a\"]\n", "invalid type: sequence, expected a string @1:8"},
      {"name = {a = 1}\n", "invalid type: map, expected a string @1:8"},
      {"name = 1979-05-27\n", "invalid type: map, expected a string @1:8"},
      {"url = \"u\"\n", "missing field `name` @1:1"},
      {"name = \"n\"\n", "missing field `url` @1:1"},
      {"Name = \"n\"\nurl = \"u\"\n", "missing field `name` @1:1"},
      {"name = \"\"\nurl = \"\"\n", ""},
      // Rows.
      {with_base("params = \"page=2\"\n"), "invalid type: string \"page=2\", expected a sequence @3:10"},
      {with_base("params = {key = \"a\", value = \"b\"}\n"), "invalid type: map, expected a sequence @3:10"},
      {with_base("[params]\nkey = \"a\"\n"), "invalid type: map, expected a sequence @3:1"},
      {with_base("params = [[\"p1\", \"page\"]]\n"),
       "invalid length 2, expected struct KeyValueRow with 5 elements @3:11"},
      {with_base("params = [[\"p1\"]]\n"), "invalid length 1, expected struct KeyValueRow with 5 elements @3:11"},
      {with_base("params = [[]]\n"), "invalid length 1, expected struct KeyValueRow with 5 elements @3:11"},
      {with_base("params = [\"page=2\"]\n"), "invalid type: string \"page=2\", expected struct KeyValueRow @3:11"},
      {with_base("params = [1979-05-27T07:32:00Z]\n"), "missing field `key` @3:11"},
      {with_base("[[params]]\nkey = \"a\"\n"), "missing field `value` @3:1"},
      {with_base("[[params]]\nkey = \"a\"\nvalue = 42\n"), "invalid type: integer `42`, expected a string @5:9"},
      {with_base("form_data = [[\"f1\"]]\n"), "invalid length 1, expected struct FormDataField with 6 elements @3:14"},
      // Sections.
      {with_base("websocket = \"x\"\n"), "invalid type: string \"x\", expected struct WebSocketSettings @3:13"},
      {with_base("websocket = 5\n"), "invalid type: integer `5`, expected struct WebSocketSettings @3:13"},
      {with_base("websocket.templates = [{id = \"t\"}]\n"), "missing field `name` @3:24"},
      {with_base("websocket = { draft = \"\xC3\xA9\xC3\xA9\xC3\xA9\", auto_ping_secs = \"x\" }\n"),
       "invalid type: string \"x\", expected u32 @3:50"},
      // Unsigned integers: a negative one is an invalid value too.
      {with_base("network.resolve_overrides = [{host = \"h\", ip = \"i\", port = 70000}]\n"),
       "invalid value: integer `70000`, expected u16 @3:60"},
      {with_base("network.resolve_overrides = [{host = \"h\", ip = \"i\", port = -1}]\n"),
       "invalid value: integer `-1`, expected u16 @3:60"},
      {with_base("network.resolve_overrides = [{host = \"h\", ip = \"i\", port = \"80\"}]\n"),
       "invalid type: string \"80\", expected u16 @3:60"},
      {with_base("network.resolve_overrides = [[\"id\", \"h\"]]\n"),
       "invalid length 3, expected struct DnsOverride with 5 elements @3:30"},
      {with_base("network.resolve_overrides = [[]]\n"),
       "invalid length 1, expected struct DnsOverride with 5 elements @3:30"},
      {with_base("network.resolve_overrides = [{ip = \"i\"}]\n"), "missing field `host` @3:30"},
      {with_base("network.resolve_overrides = [true]\n"),
       "invalid type: boolean `true`, expected struct DnsOverride @3:30"},
      {with_base("network.timeout_ms = 4294967296\n"), "invalid value: integer `4294967296`, expected u32 @3:22"},
      // Enumerations: a string, or a table whose one key names the variant.
      {with_base("method = \"post\"\n"), "unknown variant `post`, " + kMethods + " @3:10"},
      {with_base("method = \"\"\n"), "unknown variant ``, " + kMethods + " @3:10"},
      {with_base("method = {}\n"), "wanted exactly 1 element, found 0 elements @3:10"},
      {with_base("method = {PUT = {}, GET = {}}\n"), "wanted exactly 1 element, more than 1 element @3:10"},
      {with_base("[method]\n"), "expected table with exactly 1 entry, found empty table @3:1"},
      {with_base("[method]\nPUT = {}\nGET = {}\n"), "wanted exactly 1 element, more than 1 element @3:1"},
      {with_base("method = {PUT = {a = 1}}\n"), "expected empty table @3:17"},
      {with_base("method = {PUT = [1]}\n"), "expected empty array @3:17"},
      {with_base("method = {PUT = \"x\"}\n"), "expected table, found string @3:17"},
      {with_base("method = {PUT = 1}\n"), "expected table, found integer @3:17"},
      {with_base("method = {PUT = 1.5}\n"), "expected table, found float @3:17"},
      {with_base("method = {PUT = true}\n"), "expected table, found boolean @3:17"},
      {with_base("method = {PUT = 1979-05-27}\n"), "expected table, found datetime @3:17"},
      {with_base("method = 1\n"), "wanted string or table @3:10"},
      {with_base("method = [\"PUT\"]\n"), "wanted string or table @3:10"},
      {with_base("method = 1979-05-27\n"), "wanted string or table @3:10"},
      {with_base("method = {put = {}}\n"), "unknown variant `put`, " + kMethods + " @3:10"},
      {with_base("auth = { type = \"Basic\" }\n"),
       "unknown variant `Basic`, expected one of `inherit`, `none`, `basic`, `bearer`, `api_key`, `digest`, "
       "`jwt`, `aws_sigv4`, `oauth2` @3:17"},
      {with_base("auth.oauth2.grant_type = 2\n"), "wanted string or table @3:26"},
      {with_base("auth.oauth2.grant_type = { password = \"x\" }\n"), "expected table, found string @3:39"},
      {with_base("auth.oauth2.pkce_method = \"s256\"\n"),
       "unknown variant `s256`, expected `S256` or `plain` @3:27"},
      {with_base("network.http_version = \"HTTP2\"\n"),
       "unknown variant `HTTP2`, expected one of `auto`, `http1`, `http2` @3:24"},
      // The parser's own errors, placed by byte.
      {"name = \"a\"\nname = \"b\"\n",
       "Error while parsing key-value pair: cannot redefine existing string 'name' @2:8"},
      {"name = \"n\"\r\nurl = \"u\"\r\nx = \r\n", "Error while parsing key-value pair: expected value, saw '\\r' @3:5"},
      {"name = \"\xC3\xA9\xC3\xA9\" x\n", "Error while parsing key-value pair: expected a comment or whitespace, saw 'x' @1:15"},
  });
}

TEST(TomlDocument, ValuesReadByTheTomlRules) {
  // Records may be written as arrays, filled by position. Optional elements left off the end take
  // their defaults, and surplus ones are ignored, as "extra" and 7 are in the second row, which
  // has seven elements for five fields.
  auto doc = read_ok(with_base("method = {PUT = {}}\n"
                               "websocket = 1979-05-27T07:32:00Z\n"
                               "params = [[\"p1\", \"page\", \"2\"], [\"p2\", \"k\", \"v\", \"d\", false, \"extra\", 7], "
                               "{key = \"a\", value = \"b\"}]\n"
                               "form_data = [[\"f1\", \"upload\", \"a.png\", true]]\n"
                               "network = []\n"
                               "[auth.oauth2]\n"
                               "grant_type = { password = [] }\n"),
                     DocumentFormat::Toml);
  EXPECT_EQ(doc.method, HttpMethod::Put);
  // A datetime counts as a map that has none of the record's fields, so every setting keeps its
  // default. For a record with required fields the same value fails with a missing field.
  EXPECT_EQ(doc.websocket, WebSocketSettings{});
  ASSERT_EQ(doc.params.size(), 3u);
  EXPECT_EQ(doc.params[0], (KeyValueRow{"p1", "page", "2", "", true}));
  EXPECT_EQ(doc.params[1], (KeyValueRow{"p2", "k", "v", "d", false}));
  EXPECT_EQ(doc.params[2], (KeyValueRow{"", "a", "b", "", true}));
  ASSERT_EQ(doc.form_data.size(), 1u);
  EXPECT_EQ(doc.form_data[0], (FormDataField{"f1", "upload", "a.png", true, "", true}));
  // The section is optional, and an empty optional never equals a plain value, so this also proves
  // that `[]` made the section present.
  EXPECT_EQ(doc.network, NetworkSettings{});
  // A variant may be the one key of a table, with an empty array or an empty table as its value.
  EXPECT_EQ(doc.auth.oauth2.grant_type, OAuth2GrantType::Password);
  EXPECT_EQ(read_ok(with_base("auth = [\"basic\"]\n"), DocumentFormat::Toml).auth.type, AuthType::Basic);

  // TOML drops a line feed directly after the opening triple quotes, so url reads as `u`. The
  // `[network]` header comes after its own sub-tables, which TOML permits, and its keys join the
  // same record.
  doc = read_ok("name = 'n'\nurl = \"\"\"\nu\"\"\"\n"
                "[[network.resolve_overrides]]\nhost = \"h\"\nip = \"i\"\nextra = { deep = [[1]] }\n"
                "[[network.resolve_overrides]]\nhost = \"h2\"\nip = \"i2\"\nport = 65535\nenabled = false\n"
                "[network]\ntimeout_ms = 0\n",
                DocumentFormat::Toml);
  EXPECT_EQ(doc.url, "u");
  ASSERT_TRUE(doc.network);
  EXPECT_EQ(doc.network->timeout_ms, 0u);
  ASSERT_EQ(doc.network->resolve_overrides.size(), 2u);
  // The absent port reads as 0, and the unknown key `extra` is skipped with everything nested in
  // it.
  EXPECT_EQ(doc.network->resolve_overrides[0], (DnsOverride{"", "h", 0, "i", true}));
  // 65535 is the largest port that fits in 16 bits; the failure rows use 70000 for the other side.
  EXPECT_EQ(doc.network->resolve_overrides[1], (DnsOverride{"", "h2", 65535, "i2", false}));
}

TEST(TomlDocument, NestingPastTheLimitIsRefused) {
  // 200 levels must fail and 100 must pass, which brackets the limit without fixing its exact
  // value.
  std::string deep = with_base("x = ") + std::string(200, '[') + std::string(200, ']') + "\n";
  auto r = reader::read_document<SampleDocument>(deep, DocumentFormat::Toml);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  EXPECT_EQ(r.error().line, 3u);
  std::string fits = with_base("x = ") + std::string(100, '[') + std::string(100, ']') + "\n";
  EXPECT_TRUE(reader::read_document<SampleDocument>(fits, DocumentFormat::Toml));

  // A table header of a hundred thousand dotted segments is refused before it is parsed.
  std::string header = "[a";
  for (int i = 0; i < 100000; ++i) header += ".a";
  EXPECT_EQ(read_outcome(with_base(header + "]\nx = 1\n"), DocumentFormat::Toml), "recursion limit exceeded @3:2");
  // Dots in strings, comments and numbers are no key segments.
  std::string dots = with_base("body = \"");
  // The string gets 300 dots and the array 301, each more than the 200 levels refused above, so
  // counting them as nesting would make this text fail.
  for (int i = 0; i < 300; ++i) dots += "a. ";
  dots += "\"\nnums = [";
  for (int i = 0; i < 300; ++i) dots += "1.5, ";
  dots += "2.5] # a.b.c\n";
  EXPECT_EQ(read_outcome(dots, DocumentFormat::Toml), "");
}

// Positions are found by walking on from the previous value, not from the start of the
// line for every value: a one-line array of 160 KB (strings with two-byte characters
// among numbers) reads in well under a second, with every value at its byte column.
TEST(TomlDocument, AOneLineArrayOf160KbReadsWithEveryPositionInWellUnderASecond) {
  std::string text = "name = \"n\"\nurl = \"u\"\nx = [";
  std::vector<std::uint32_t> columns;
  // Index of the first byte of the array's line. For the first element the text is 26 bytes long
  // and the line starts at 21, so its column is 26 - 21 + 1 = 6, just after `x = [`. That element
  // takes 9 bytes and the separator 2, which puts the second at column 17.
  const std::size_t line_start = text.rfind('\n') + 1;
  for (int i = 0; text.size() < 160 * 1024; ++i) {
    if (i > 0) text += ", ";
    // Recorded after the separator and before the element is appended, when the text's size is
    // exactly the element's offset.
    columns.push_back(static_cast<std::uint32_t>(text.size() - line_start + 1));
    text += i % 2 ? fmt::format("{}", i) : fmt::format("\"\xC3\xA9t\xC3\xA9 {}\"", i);
  }
  text += "]\n";
  // The clock runs for the load alone; building the text and checking the columns stay outside the
  // measurement.
  const auto started = std::chrono::steady_clock::now();
  auto root = reader::load_toml(text);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(root) << root.error().message;
  const reader::Value* array = root->find("x");
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->items.size(), columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ASSERT_EQ(array->items[i].pos.line, 3u) << i;
    ASSERT_EQ(array->items[i].pos.column, columns[i]) << i;
  }
  EXPECT_LT(took, std::chrono::seconds(1));
}

TEST(TomlErrorPosition, CountsLinesByLineFeedAndColumnsInBytes) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> offset;
    std::uint32_t line, column;
  };
  // Offsets count from 0, lines and columns from 1. Offset 10 in "hello\nworld!!" is 4 bytes past
  // the second line's start at 6, hence 2:5. An offset beyond the end is held at the end: 9 in a
  // text of 7 bytes gives column 8, and 5 in an empty text gives 1:1. Without an offset the place
  // is 1:1. A carriage return is an ordinary byte of its line, so offset 1 in "a\r\nb" is column
  // 2.
  const Case cases[] = {
      {"abc", 0, 1, 1},
      {"hello\nworld!!", 10, 2, 5},
      {"abcdefg", 9, 1, 8},
      {"\xC3\xA9 = 1", 2, 1, 3},
      {"a\r\nb", 3, 2, 1},
      {"a\r\nb", 1, 1, 2},
      {"abc", std::nullopt, 1, 1},
      {"", 5, 1, 1},
  };
  for (const auto& c : cases) {
    auto p = reader::toml_error_position(c.text, reader::TomlError{"m", c.offset});
    EXPECT_EQ(p.line, c.line) << c.text;
    EXPECT_EQ(p.column, c.column) << c.text;
    EXPECT_EQ(p.message, "m");
    EXPECT_EQ(p.format, "TOML");
  }
}

}  // namespace
}  // namespace corvanite::testing
