/*
 * Runs the text helpers over small tables of input and expected output: UTF-8 repair, checking and
 * splitting, float reading, ASCII case folding, search queries, slugs, shortened messages and
 * SHA-256. The tests share no state and can run in any order. Where no table would do, for
 * sequences inside long ASCII text, the expected result comes from a plain loop over utf8_step, so
 * that test holds the fast paths to the single-step decoder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "core/storage/fts_query.h"
#include "core/util/float_text.h"
#include "core/util/sha256.h"
#include "core/util/slug.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  // The three UTF-8 bytes of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  // Some literals below are split, as in "a\x80" "b", because a hex escape takes in every hex
  // digit that follows: \x80b would be read as one escape.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xF0\x9F\x94\x91", "caf\xC3\xA9 \xF0\x9F\x94\x91"},
      {"\xFF", R},
      {"a\x80" "b", "a" + R + "b"},
      {"\xE2\x82", R},                          // truncated 3-byte sequence: one replacement
      {"\xE2\x82" "A", R + "A"},
      {"\xF0\x9F\x94", R},                      // a character cut at the end of a snippet
      {"\xED\xA0\x80", R + R + R},              // surrogates are invalid byte by byte
      {"\xC0\xAF", R + R},                      // overlong form
      {"\xF4\x90\x80\x80", R + R + R + R},      // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

// Long ASCII runs are skipped a word at a time: a character or an invalid byte at any offset
// around a word's edge reads as it does byte by byte.
TEST(Utf8Runs, ASequenceAnywhereInALongAsciiTextReadsAsItDoesByteByByte) {
  // The reference reading: returns the repaired text, sets `valid` to whether every step was
  // valid, and `valid_cut` to whether the first fault, if there is one, is a sequence cut off by
  // the end of the text.
  const auto byte_by_byte = [](std::string_view bytes, bool& valid, bool& valid_cut) {
    std::string lossy;
    valid = valid_cut = true;
    for (std::size_t i = 0; i < bytes.size();) {
      const Utf8Step step = utf8_step(bytes, i);
      if (step.valid) {
        lossy.append(bytes.substr(i, step.length));
      } else {
        lossy += "\xEF\xBF\xBD";
        // Has to come before `valid` is cleared, so that only the first fault decides. For
        // "\x80\x80" the first byte is no cut sequence, and the second cannot change that.
        if (valid) valid_cut = step.cut_at_end;
        valid = false;
      }
      // An invalid step also moves on by its whole length, which is why "\xE2\x82" gives one
      // replacement and not two.
      i += step.length;
    }
    return lossy;
  };
  for (const std::string piece : {"\xFF", "\xC3\xA9", "\xF0\x9F\x94\x91", "\xE2\x82", "\x80\x80"}) {
    // Offsets on both sides of the 8-byte edges, then the last byte and the very end of the 64
    // letters.
    for (const std::size_t at : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64}) {
      std::string text(64, 'a');
      text.insert(at, piece);
      // The second text stops right after the piece. There "\xE2\x82" is cut by the end, while in
      // the longer text an 'a' mostly follows it and makes it plainly invalid.
      for (const std::string& t : {text, text.substr(0, at + piece.size())}) {
        bool valid = false, valid_cut = false;
        const std::string expected = byte_by_byte(t, valid, valid_cut);
        EXPECT_EQ(utf8_lossy(t), expected) << at << " of " << t.size();
        EXPECT_EQ(is_valid_utf8(t), valid) << at << " of " << t.size();
        // With the flag set, a sequence cut at the end is accepted; other faults still fail.
        EXPECT_EQ(is_valid_utf8(t, true), valid || valid_cut) << at << " of " << t.size();
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(std::string(1000, 'x')));
  EXPECT_FALSE(is_valid_utf8(std::string(999, 'x') + "\xC3"));
  EXPECT_TRUE(is_valid_utf8(std::string(999, 'x') + "\xC3", true));
}

TEST(Utf8CodePoints, OnePiecePerCodePointOrMaximalInvalidSubpart) {
  struct Case {
    std::string in;
    std::vector<std::string_view> out;
  } cases[] = {
      {"", {}},
      {"ab", {"a", "b"}},
      {"\xC3\xA9\xF0\x9F\x94\x91x", {"\xC3\xA9", "\xF0\x9F\x94\x91", "x"}},
      {"\xE2\x82" "A", {"\xE2\x82", "A"}},  // a cut sequence stays one piece
      {"\xC0\xAF", {"\xC0", "\xAF"}},
  };
  // Invalid pieces come back as their own bytes, not replaced as utf8_lossy does, so the pieces
  // joined give the input again.
  for (const auto& c : cases) EXPECT_EQ(utf8_code_points(c.in), c.out) << c.in;
}

TEST(FloatText, DecimalExponentAndNamedFormsOnly) {
  struct Case {
    std::string_view in;
    std::optional<double> out;
  } cases[] = {
      {"1.5", 1.5},   {".5", 0.5},    {"5.", 5.0},  {"-1e-3", -0.001}, {"+2E2", 200.0},
      {"Infinity", INFINITY}, {"-inf", -INFINITY},
      {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {" 1", std::nullopt},
      {"1_0", std::nullopt}, {"0x10", std::nullopt}, {"1.5f", std::nullopt},
  };
  // NaN has no row here because it equals nothing, itself included; the next test looks at it
  // through isnan and signbit. The whole text must be the number: "1.5f" is refused, not read as
  // 1.5.
  for (const auto& c : cases) EXPECT_EQ(parse_float_text(c.in, NanSign::Kept), c.out) << c.in;
}

TEST(FloatText, TheNanSignIsKeptOnlyWhenAsked) {
  auto kept = parse_float_text("-NaN", NanSign::Kept);
  auto ignored = parse_float_text("-nan", NanSign::Ignored);
  ASSERT_TRUE(kept && ignored);
  EXPECT_TRUE(std::isnan(*kept) && std::signbit(*kept));
  EXPECT_TRUE(std::isnan(*ignored) && !std::signbit(*ignored));
}

TEST(AsciiCase, EqualIgnoringAsciiCaseFoldsOnlyAtoZ) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // "@" and "`" differ by 0x20, just as "A" and "a" do, and so do "[" and "{" and the second bytes
  // of É and é. A fold that changed that bit without checking for a letter would call them equal.
  const Case cases[] = {
      {"Content-Type", "content-type", true}, {"ANY", "any", true},     {"", "", true},
      {"GET", "GETS", false},                 {"@", "`", false},        {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},         // É and é: not ASCII
      {"x-\xC3\xA9", "X-\xC3\xA9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// Quoting makes a typed OR or NOT a word to look for instead of an operator, and punctuation only
// separates. Text without a token gives an empty query, which callers have to expect.
TEST(FtsQuery, TokensBecomeQuotedPrefixesJoinedWithAnd) {
  struct Case {
    std::string typed, query;
  } cases[] = {
      {"GET /users", R"("GET"* AND "users"*)"},
      {"x-request-id", R"("x"* AND "request"* AND "id"*)"},
      {"", ""},
      {"  --!  ", ""},
      {R"(a OR "b" (c) d:e f* NOT)", R"("a"* AND "OR"* AND "b"* AND "c"* AND "d"* AND "e"* AND "f"* AND "NOT"*)"},
      {"snake_case 404", R"("snake_case"* AND "404"*)"},
      {"Café ½ ⅷ", R"("Café"* AND "½"* AND "ⅷ"*)"},
      {"emoji 🔑 only", R"("emoji"* AND "only"*)"},
      {"日本語", R"("日本語"*)"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_fts_query(c.typed), c.query) << c.typed;
}

// A run of other bytes becomes one dash, with none at the ends: in "Ünïcode Näme" the Ü vanishes
// and the ï turns into a dash. When nothing is left the slug is "request". In the last row 62
// letters, a dash and "d" fill the 64 bytes, so the "e" is cut.
TEST(Slugify, AsciiLettersAndDigitsJoinedByDashes) {
  struct Case {
    std::string name, slug;
  } cases[] = {{"QA / Smoke", "qa-smoke"}, {"???", "request"}, {"", "request"},
               {"  Local Dev 2 ", "local-dev-2"}, {"Ünïcode Näme", "n-code-n-me"},
               // Capped at 64 bytes, never ending in a dash where the cut falls.
               {std::string(10000, 'a'), std::string(64, 'a')},
               {std::string(63, 'b') + " tail", std::string(63, 'b')},
               {std::string(62, 'c') + " de", std::string(62, 'c') + "-d"}};
  for (const auto& c : cases) EXPECT_EQ(slugify(c.name), c.slug) << c.name.substr(0, 80);
}

// The limit is 80 bytes of the text, with the ellipsis added on top. In the last row the é takes
// bytes 80 and 81, so the cut moves back to 79.
TEST(ShortenedForMessage, LongTextsAreCutAtACharacterWithAnEllipsis) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"Team API", "Team API"},
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::string(80, 'x') + "\xE2\x80\xA6"},
      // A two-byte character across the cut is left out whole.
      {std::string(79, 'y') + "\xC3\xA9z", std::string(79, 'y') + "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortened_for_message(c.text), c.shown) << c.text.size();
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace corvanite
