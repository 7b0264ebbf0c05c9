/*
 * Checks how UTC times are written as RFC 3339 text, from clock time points, from a bare count of
 * nanoseconds and from whole seconds since 1970, and how Unicode white space is trimmed. The tests
 * are independent tables of input and expected text, mostly picked at the edges where the digits,
 * the day or the year change.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {
namespace {

using namespace std::chrono;

// The fraction grows in groups of three digits and keeps the zeros inside its group: 100ms is
// .100, not .1, and 123456700ns needs all nine digits.
TEST(Rfc3339, FractionUsesTheFewestOfThreeSixOrNineDigits) {
  const sys_days day = 2026y / December / 15;
  const auto base = day + 14h + 22min + 43s;
  struct Case {
    nanoseconds fraction;
    const char* expected;
  } cases[] = {
      {0ns, "2026-12-15T14:22:43+00:00"},
      {123ms, "2026-12-15T14:22:43.123+00:00"},
      {100ms, "2026-12-15T14:22:43.100+00:00"},
      {123456us, "2026-12-15T14:22:43.123456+00:00"},
      {123456700ns, "2026-12-15T14:22:43.123456700+00:00"},
      {1ns, "2026-12-15T14:22:43.000000001+00:00"},
  };
  for (const auto& c : cases) {
    // The cast is needed where the system clock ticks more coarsely than nanoseconds, as the sum
    // would not convert by itself. The 1ns row relies on a nanosecond clock, such as libstdc++'s;
    // a coarser one would drop it.
    EXPECT_EQ(rfc3339_utc(system_clock::time_point(duration_cast<system_clock::duration>(
                  base.time_since_epoch() + c.fraction))),
              c.expected);
  }
}

TEST(Rfc3339, FractionDigitsAtTheirEdges) {
  const struct {
    std::int64_t nanoseconds;
    const char* expected;
  } cases[] = {{0, ""},           {1, ".000000001"},       {1'000, ".000001"},
               {1'000'000, ".001"}, {500'000'000, ".500"}, {999'999'999, ".999999999"},
               {10'000, ".000010"}};
  for (const auto& c : cases) EXPECT_EQ(rfc3339_fraction(c.nanoseconds), c.expected) << c.nanoseconds;
  // Before 1970 the day and the fraction count forward from the day's start.
  EXPECT_EQ(rfc3339_utc(system_clock::time_point{} - duration_cast<system_clock::duration>(1ns)),
            "1969-12-31T23:59:59.999999999+00:00");
}

TEST(Rfc3339, EpochAndLeapDay) {
  EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
  const sys_days leap = 2024y / February / 29;
  // A time in whole seconds converts to the clock's finer type without a cast, since nothing can
  // be lost.
  EXPECT_EQ(rfc3339_utc(leap + 23h + 59min + 59s), "2024-02-29T23:59:59+00:00");
}

TEST(TrimUnicodeWhitespace, TrimsUnicodeSpacesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" a b ", "a b"},
      {"\t\n\r a\v\f", "a"},
      {"\u00a0\u2003x\u3000", "x"},   // no-break space, em space, ideographic space
      {"\u200bx", "\u200bx"},          // zero-width space is not White_Space
      {"\xff ", "\xff"},               // invalid UTF-8 stays
  };
  // Only the ends are trimmed, so the blank in "a b" stays. An invalid byte counts as text: the
  // blank after \xff goes and the byte remains.
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

// The format has four digits for the year, so the range runs from the first second of year 0 to
// the last of 9999, and one second beyond either end gives no text. The smallest 64-bit value must
// be turned away as well, before date arithmetic on it could overflow.
TEST(TimeFormat, WholeSecondsAcrossTheYearsRfc3339CanWrite) {
  struct Case {
    std::int64_t seconds;
    std::optional<std::string> text;
  } cases[] = {
      {1700000000, "2023-11-14T22:13:20+00:00"},
      {-1, "1969-12-31T23:59:59+00:00"},
      {-62167219200, "0000-01-01T00:00:00+00:00"},
      {-62167219201, std::nullopt},
      {253402300799, "9999-12-31T23:59:59+00:00"},
      {253402300800, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc_seconds(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace corvanite
