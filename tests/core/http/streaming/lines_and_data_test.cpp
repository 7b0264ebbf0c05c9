// NDJSON lines, the data cap, the JSON test and how chunks are shown.

#include <gtest/gtest.h>

#include "core/http/streaming/event_data.h"
#include "core/http/streaming/ndjson_lines.h"
#include "core/http/streaming/sse_parser.h"

namespace corvanite {
namespace {

// Each body goes through twice: whole, and cut in two at every position, because a network read
// may end anywhere, even between CR and LF.
TEST(NdjsonLines, LineRules) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::string> lines;
  };
  // A line counts as blank when it holds nothing but spaces, tabs or CR; a vertical tab is outside
  // that set and is delivered. For "a\r\r\n" the LF ends the line and one CR goes with it, which
  // leaves "a\r".
  const std::vector<Case> cases = {
      {"CRLF ends drop the CR", "{\"a\":1}\r\n{\"b\":2}\r\n", {"{\"a\":1}", "{\"b\":2}"}},
      {"blank and white-space lines give nothing", "\n  \t\n\r\n{}\n", {"{}"}},
      {"last line without LF is delivered at the end", "1\n2", {"1", "2"}},
      {"record separator and CR dropped", "\x1e{\"x\":1}\r\n", {"{\"x\":1}"}},
      {"a vertical tab alone is passed on", "\v\n", {"\v"}},
      {"only one trailing CR goes", "a\r\r\n", {"a\r"}},
  };
  for (const auto& c : cases) {
    NdjsonLines lines;
    std::vector<std::string> out;
    lines.feed(c.body, true, out);
    EXPECT_EQ(out, c.lines) << c.name;
    // The same at every split point.
    for (std::size_t at = 0; at <= c.body.size(); ++at) {
      // A new object for each split, since the unfinished tail of one feed is kept inside it for
      // the next.
      NdjsonLines split;
      std::vector<std::string> got;
      split.feed(std::string_view(c.body).substr(0, at), false, got);
      split.feed(std::string_view(c.body).substr(at), false, got);
      // The empty final feed flushes a last line that has no LF, such as "2" in "1\n2". Bodies
      // that end in LF must gain no extra line from it.
      split.feed({}, true, got);
      EXPECT_EQ(got, c.lines) << c.name << " split at " << at;
    }
  }
}

TEST(NdjsonLines, UnfinishedLineIsNotDeliveredWithoutFinal) {
  NdjsonLines lines;
  std::vector<std::string> out;
  lines.feed("1\n2", false, out);
  EXPECT_EQ(out, std::vector<std::string>{"1"});
}

TEST(EventData, CapCutsAtCharacterStarts) {
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t text_size;
    bool truncated;
  };
  // With cap - 1 letters in front, E2 is the last byte under the cap and 82 falls outside, so the
  // cut drops back to cap - 1. With cap - 3 letters the character fits exactly, and only "zz" goes
  // over.
  const std::string three_byte = "\xE2\x82\xAC";  // euro sign
  std::vector<Case> cases = {
      {"short text stays", "hello", 5, false},
      {"exactly the cap stays", std::string(kEventDataCap, 'a'), kEventDataCap, false},
      {"20,000 ASCII bytes cut at the cap", std::string(20'000, 'a'), kEventDataCap, true},
      // The cap falls on the second byte of a three-byte character: the text ends before it.
      {"cut moves back off a character", std::string(kEventDataCap - 1, 'a') + three_byte + "zz", kEventDataCap - 1,
       true},
      {"cut on the third byte", std::string(kEventDataCap - 2, 'a') + three_byte + "zz", kEventDataCap - 2, true},
      {"cut right after a character", std::string(kEventDataCap - 3, 'a') + three_byte + "zz", kEventDataCap, true},
  };
  for (const auto& c : cases) {
    const CappedData capped = cap_event_data(c.bytes);
    EXPECT_EQ(capped.text.size(), c.text_size) << c.name;
    EXPECT_EQ(capped.truncated, c.truncated) << c.name;
  }
  // Invalid bytes become U+FFFD.
  EXPECT_EQ(cap_event_data("a\xff").text, "a\xEF\xBF\xBD");
}

TEST(EventData, JsonTest) {
  struct Case {
    std::string data;
    bool truncated;
    bool is_json;
  };
  // Only a whole object or array counts as JSON: scalars, trailing text and empty data do not, and
  // the truncated flag rules out even text that would parse.
  const std::vector<Case> cases = {
      {R"({"a":1})", false, true},   {"  [1,2] \n", false, true}, {"42", false, false},
      {R"("text")", false, false},   {"{broken", false, false},   {R"({"a":1} x)", false, false},
      {R"({"a":1})", true, false},   {"", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(data_is_json(c.data, c.truncated), c.is_json) << c.data;
  const std::string long_json = "[" + std::string(20'000, '1') + "]";
  const CappedData capped = cap_event_data(long_json);
  EXPECT_FALSE(data_is_json(capped.text, capped.truncated));
}

TEST(EventData, BinaryChunksAndHex) {
  // The length is given because the bytes include NULs; without it the string would end after the
  // first 8 bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  EXPECT_TRUE(chunk_is_binary(png));
  EXPECT_TRUE(chunk_hex_preview(png).starts_with("89 50 4e 47"));
  EXPECT_TRUE(chunk_is_binary(std::string("a\0b", 3)));
  EXPECT_FALSE(chunk_is_binary("plain text"));
  // A character cut off at the end of the piece is not invalid.
  EXPECT_FALSE(chunk_is_binary("abc\xE2\x82"));
  EXPECT_EQ(chunk_hex_preview("hello"), "68 65 6c 6c 6f");
  // The preview stops at 64 bytes: two digits each with a space between them, so 64 * 3 - 1 = 191
  // characters.
  EXPECT_EQ(chunk_hex_preview(std::string(100, 'A')).size(), 64u * 3 - 1);
}

}  // namespace
}  // namespace corvanite
