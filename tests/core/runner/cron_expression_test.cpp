// What the user types as a cron expression: the text handed on after the checks and the
// day-of-week rewriting, and each refusal in the words the user reads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runner/cron/cron_expression.h"

namespace corvanite {
namespace {

// Feeds typed cron text through two stages and compares the outcome with tables.
// normalised_cron_text yields the text handed on, and normalize_cron_expression goes further and
// yields the parsed fields or an error. Text that passes the first stage can still fail the
// second: "0 0 * * L" and "0 0 * * 1,,2" are handed on in the first test and refused in the third.
// The last test looks inside a parsed expression, at its field bitsets and the flag that says how
// the two day fields combine.
struct Handed {
  std::string typed;
  // The expected text: a whole expression in the first test, just the day-of-week field in the
  // second, and the full error message in the third.
  std::string normalised;
};

TEST(CronExpression, TypedTextIsHandedOnInOneForm) {
  // Five fields gain a leading "0" for seconds, while six or seven stay as they are. Runs of
  // whitespace, including tabs, newlines and Unicode spaces, become one space. Shortcuts match in
  // any case, but typed names keep theirs, so mon-fri stays lower-case.
  const std::vector<Handed> cases = {
      {" @Daily ", "0 0 0 * * *"},
      {"@WEEKLY", "0 0 0 * * SUN"},
      {"@hourly", "0 0 * * * *"},
      {"@midnight", "0 0 0 * * *"},
      {"@monthly", "0 0 0 1 * *"},
      {"@yearly", "0 0 0 1 1 *"},
      {"@Annually", "0 0 0 1 1 *"},
      {"*/5 * * * *", "0 */5 * * * *"},
      {"0 9 * * 1-5", "0 0 9 * * MON-FRI"},
      {"0\t9   *  * 0,6", "0 0 9 * * SUN,SAT"},
      {"0\n9\u00A0*\u2003* 0,6", "0 0 9 * * SUN,SAT"},
      {"0 30 8 * * 1-7", "0 30 8 * * MON-SAT,SUN"},
      {"0 0 12 1 1 * 2031", "0 0 12 1 1 * 2031"},
      {"0 0 * * mon-fri", "0 0 0 * * mon-fri"},
      {"0 0 * * L", "0 0 0 * * L"},
      {"0 0 * * 1,,2", "0 0 0 * * MON,,TUE"},
      {"0 0 Jan * *", "0 0 0 Jan * *"},
  };
  for (const auto& c : cases) {
    auto handed = normalised_cron_text(c.typed);
    // The dereference below needs a value, so a refusal ends the test here, with the message that
    // explains it.
    ASSERT_TRUE(handed) << c.typed << ": " << handed.error().message;
    EXPECT_EQ(*handed, c.normalised) << c.typed;
  }
}

// Sunday is the lowest day, so MON-SUN would run backwards; 1-7 is therefore split into
// MON-SAT,SUN. With a step the days are counted out first: 6-7/3 starts at 6, the next would be 9,
// so just SAT remains, where a split would have added SUN. Items that are not a plain number or
// range, such as 1-2-3 or 5-, pass through unchanged and are left to the parser.
TEST(CronExpression, WeekdayFieldRewriting) {
  // Typed day-of-week field, and the field handed on. 0-7 and 1-07 cover the week as cron
  // users mean them; a stepped range up to 7 is listed so that its step keeps its meaning.
  const std::vector<Handed> cases = {
      {"1-5", "MON-FRI"},      {"0-6", "SUN-SAT"},      {"1-7", "MON-SAT,SUN"},  {"5-7", "FRI-SAT,SUN"},
      {"6-7", "SAT,SUN"},      {"0-7", "SUN-SAT"},      {"7-7", "SUN-SUN"},      {"7-6", "SUN-SAT"},
      {"5-1", "FRI-MON"},      {"01-05", "MON-FRI"},    {"1-07", "MON-SAT,SUN"}, {"0,6", "SUN,SAT"},
      {"1-5/2", "MON-FRI/2"},  {"0/2", "SUN/2"},        {"1-7/2", "MON,WED,FRI,SUN"},
      {"0-7/2", "SUN-SAT/2"},  {"6-7/3", "SAT"},        {"*/2", "*/2"},          {"MON-FRI", "MON-FRI"},
      {"mon", "mon"},          {"L", "L"},              {"1-2-3", "1-2-3"},      {"-5", "-5"},
      {"5-", "5-"},            {"1,,2", "MON,,TUE"},    {"7", "SUN"},            {"007", "SUN"},
  };
  for (const auto& c : cases) {
    // The fixed prefix makes the typed text the fifth field. The expected prefix is one "0" longer
    // because seconds are added: "7" is sent as "0 0 * * 7" and comes back as "0 0 0 * * SUN".
    auto handed = normalised_cron_text("0 0 * * " + c.typed);
    ASSERT_TRUE(handed) << c.typed << ": " << handed.error().message;
    EXPECT_EQ(*handed, "0 0 0 * * " + c.normalised) << c.typed;
  }
}

TEST(CronExpression, RefusalsInTheUsersWords) {
  const std::string weekday_8 = "Day of week '8' is not 0\u20137 (0 or 7 = Sunday) or SUN\u2013SAT.";
  const std::string weekday_9 = "Day of week '9' is not 0\u20137 (0 or 7 = Sunday) or SUN\u2013SAT.";
  // Columns in parse errors count in the normalised text, not the typed one. "0 0 * * 1,,2"
  // becomes "0 0 0 * * MON,,TUE", whose second comma is at column 15, though it was typed at
  // column 11. With faults in two fields the earlier one is reported: "0 0 32 * 5L" complains
  // about the 32.
  const std::vector<Handed> cases = {
      {"   ", "Enter a cron expression, e.g. */5 * * * * (every 5 minutes)."},
      {"", "Enter a cron expression, e.g. */5 * * * * (every 5 minutes)."},
      {"@reboot", "'@reboot' is not a known shortcut (@hourly, @daily, @weekly, @monthly, @yearly)."},
      {" @Every 5m ", "'@Every 5m' is not a known shortcut (@hourly, @daily, @weekly, @monthly, @yearly)."},
      {"0 0 * *", "A cron expression has 5 fields (minute hour day month weekday), or 6 with seconds first; this one has 4."},
      {"0 0 0 * * * 2030 x",
       "A cron expression has 5 fields (minute hour day month weekday), or 6 with seconds first; this one has 8."},
      {"0 0 * * 8", weekday_8},
      {"0 0 * * 2-9", weekday_9},
      {"0 0 * * 9-12", weekday_9},
      {"0 0 * * 1,9,10", weekday_9},
      {"0 0 * * 99999999999999999999", "Day of week '99999999999999999999' is not 0\u20137 (0 or 7 = Sunday) or SUN\u2013SAT."},
      // The parser's own faults, quoted after the typed text.
      {"0 25 * * *", "'0 25 * * *' is not a valid cron expression: Hours must be less than 24. ('25' specified.)"},
      {"60 * * * *", "'60 * * * *' is not a valid cron expression: Minutes must be less than 60. ('60' specified.)"},
      {"0 0 0 32 * *", "'0 0 0 32 * *' is not a valid cron expression: Days of Month must be between 1 and 31. ('32' specified.)"},
      {"0 0 0 * 0 *", "'0 0 0 * 0 *' is not a valid cron expression: Months must be between 1 and 12. ('0' specified.)"},
      {"0 0 0 * * * 1969", "'0 0 0 * * * 1969' is not a valid cron expression: Years must be greater than or equal to 1970. ('1969' specified.)"},
      {"0 0 0 * * * 2100", "'0 0 0 * * * 2100' is not a valid cron expression: Years must be less than 2100. ('2100' specified.)"},
      {"0 10-5 * * *", "'0 10-5 * * *' is not a valid cron expression: Invalid range for Hours: 10-5"},
      {"0 0 * * 5-1", "'0 0 * * 5-1' is not a valid cron expression: Invalid named range for Days of Week: FRI-MON"},
      {"0 0 1 DEC-JAN *", "'0 0 1 DEC-JAN *' is not a valid cron expression: Invalid named range for Months: DEC-JAN"},
      {"*/0 * * * *", "'*/0 * * * *' is not a valid cron expression: range step cannot be zero"},
      {"0 MON * * *", "'0 MON * * *' is not a valid cron expression: The 'Hours' field does not support using names. 'MON' specified."},
      // L and W of other dialects, in the two day fields: said to be unsupported.
      {"0 0 * * L", "'0 0 * * L' is not a valid cron expression: The 'Days of Week' field does not support L (last) or W (nearest weekday). 'L' specified."},
      {"0 0 * * 5L", "'0 0 * * 5L' is not a valid cron expression: The 'Days of Week' field does not support L (last) or W (nearest weekday). '5L' specified."},
      {"0 0 L * *", "'0 0 L * *' is not a valid cron expression: The 'Days of Month' field does not support L (last) or W (nearest weekday). 'L' specified."},
      {"0 0 1,15W * *", "'0 0 1,15W * *' is not a valid cron expression: The 'Days of Month' field does not support L (last) or W (nearest weekday). '15W' specified."},
      {"0 0 lw * *", "'0 0 lw * *' is not a valid cron expression: The 'Days of Month' field does not support L (last) or W (nearest weekday). 'lw' specified."},
      {"0 0 L-3 * *", "'0 0 L-3 * *' is not a valid cron expression: The 'Days of Month' field does not support L (last) or W (nearest weekday). 'L-3' specified."},
      // Other fields keep their own messages; a day name with an L or a W is still a name.
      {"0 L * * *", "'0 L * * *' is not a valid cron expression: The 'Hours' field does not support using names. 'L' specified."},
      {"0 0 32 * 5L", "'0 0 32 * 5L' is not a valid cron expression: Days of Month must be between 1 and 31. ('32' specified.)"},
      {"0 0 * * 1,,2", "'0 0 * * 1,,2' is not a valid cron expression: parse error at line 1, column 15: unexpected ','"},
      {"0 0 * * 1-2-3", "'0 0 * * 1-2-3' is not a valid cron expression: parse error at line 1, column 14: unexpected '-'"},
      {"0 0 * * 5-", "'0 0 * * 5-' is not a valid cron expression: parse error at line 1, column 13: unexpected end of field"},
      {"0 0 * FOO *", "'0 0 * FOO *' is not a valid cron expression: parse error at line 1, column 9: unexpected 'F'"},
      {"? * * * *", "'? * * * *' is not a valid cron expression: parse error at line 1, column 3: unexpected '?'"},
      {"*/ * * * *", "'*/ * * * *' is not a valid cron expression: parse error at line 1, column 5: unexpected end of field"},
  };
  for (const auto& c : cases) {
    // The full parse is needed here, because many of these rows get through normalised_cron_text
    // without an error.
    auto parsed = normalize_cron_expression(c.typed);
    ASSERT_FALSE(parsed) << c.typed;
    // Every refusal has the same kind, so the message alone tells them apart.
    EXPECT_EQ(parsed.error().kind, CoreErrorKind::InvalidConfig) << c.typed;
    EXPECT_EQ(parsed.error().message, c.normalised) << c.typed;
  }
}

TEST(CronExpression, FieldsHoldTheValuesTheyAllow) {
  auto e = normalize_cron_expression("*/20 5,10-12 */6 1-7 JAN,jun-aug ?").value();
  // Six fields, single spaces and no weekday numbers leave nothing to rewrite, and the mixed case
  // of the month names survives.
  EXPECT_EQ(e.normalised, "*/20 5,10-12 */6 1-7 JAN,jun-aug ?");
  EXPECT_EQ(e.seconds.count(), 3u);
  EXPECT_TRUE(e.seconds[0] && e.seconds[20] && e.seconds[40]);
  EXPECT_EQ(e.minutes.count(), 4u);
  EXPECT_TRUE(e.minutes[5] && e.minutes[10] && e.minutes[11] && e.minutes[12]);
  EXPECT_EQ(e.hours.count(), 4u);
  EXPECT_TRUE(e.hours[0] && e.hours[6] && e.hours[12] && e.hours[18]);
  EXPECT_EQ(e.days_of_month.count(), 7u);
  // Bits are indexed by the calendar value itself, so day 1 is bit 1 and bit 0 stays clear.
  EXPECT_TRUE(e.days_of_month[1] && e.days_of_month[7] && !e.days_of_month[0] && !e.days_of_month[8]);
  EXPECT_EQ(e.months.count(), 4u);
  EXPECT_TRUE(e.months[1] && e.months[6] && e.months[7] && e.months[8]);
  // "?" sets all seven weekdays, so requiring both day fields to match still leaves the choice to
  // the day of month.
  EXPECT_EQ(e.days_of_week.count(), 7u);
  // With no year field every year is allowed: 1970 to 2099 inclusive is 130, the same bounds the
  // refusals of 1969 and 2100 show.
  EXPECT_EQ(e.years.count(), 130u);
  EXPECT_FALSE(e.either_day_matches);  // "?" leaves the days to the day of month

  auto both = normalize_cron_expression("0 0 13 * FRI").value();
  // Both day fields are restricted, so a day matches if it is the 13th or a Friday, not just when
  // it is both.
  EXPECT_TRUE(both.either_day_matches);
  auto stepped = normalize_cron_expression("0 0 * * 1-7/2").value();  // MON,WED,FRI,SUN
  // to_string prints the highest bit first, so the string reads from Saturday on the left to
  // Sunday on the right: SAT 0, FRI 1, THU 0, WED 1, TUE 0, MON 1, SUN 1.
  EXPECT_EQ(stepped.days_of_week.to_string(), "0101011");
  auto years = normalize_cron_expression("0 0 0 1 1 * 2030-2040/5").value();
  // The step counts from the start of the range and includes its end: 2030, 2035, 2040.
  EXPECT_EQ(years.years.count(), 3u);
  // Unlike the other fields, years are stored as offsets from kCronFirstYear, so a raw year must
  // not be used as the index.
  EXPECT_TRUE(years.years[2030 - kCronFirstYear] && years.years[2040 - kCronFirstYear]);
}

}  // namespace
}  // namespace corvanite
