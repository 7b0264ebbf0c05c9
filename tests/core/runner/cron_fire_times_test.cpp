// When expressions fall due, in three time zones across their clock changes: our walk of
// the local calendar against python3-croniter and npm cron-parser, a brute-force matcher
// where those two disagree, and hand-computed cases for the year field and the bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/runner/cron/cron_fire_times.h"
#include "core/util/text.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using nlohmann::json;

//! The local time zone of this process, for one test's cases.
void use_time_zone(const std::string& zone) {
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
}

std::vector<std::int64_t> ours(const std::string& typed, std::int64_t start, std::size_t count) {
  auto times = next_run_times(typed, local_date_time_at(start), count);
  EXPECT_TRUE(times) << typed << ": " << times.error().message;
  std::vector<std::int64_t> out;
  if (times) {
    for (const auto& t : *times) out.push_back(t.unix_seconds);
  }
  return out;
}

//! How far the brute-force matcher looks: its fire times are all there are before this.
constexpr std::int64_t kBruteForceSpan = 800LL * 86400;

//! Every minute from `start` on, up to kBruteForceSpan, checked field by field in the local
//! calendar: the plainest reading of an expression, slow but independent of the walk. A
//! wall-clock minute shown a second time (the clock went back) does not fire again.
std::vector<std::int64_t> brute_force(const CronExpression& e, std::int64_t start, std::size_t count) {
  std::vector<std::int64_t> out;
  std::int64_t latest_wall = INT64_MIN;
  for (std::int64_t minute = start - start % 60; out.size() < count && minute < start + kBruteForceSpan; minute += 60) {
    const LocalDateTime at = local_date_time_at(minute);
    const WallTime w = wall_time_of(at);
    const std::int64_t wall = at.unix_seconds + at.utc_offset_seconds;
    if (wall <= latest_wall) continue;
    latest_wall = wall;
    const bool by_date = e.days_of_month[static_cast<std::size_t>(w.day)];
    const bool by_weekday = e.days_of_week[static_cast<std::size_t>(weekday_of(w.year, w.month, w.day))];
    const bool day = e.either_day_matches ? by_date || by_weekday : by_date && by_weekday;
    if (!day || !e.months[static_cast<std::size_t>(w.month)] || !e.hours[static_cast<std::size_t>(w.hour)] ||
        !e.minutes[static_cast<std::size_t>(w.minute)]) {
      continue;
    }
    for (int s = 0; s < 60 && out.size() < count; ++s) {
      if (e.seconds[static_cast<std::size_t>(s)] && minute + s > start) out.push_back(minute + s);
    }
  }
  return out;
}

std::vector<std::string> differential_expressions() {
  std::vector<std::string> out = {
      // the schedules dashboard's presets
      "*/30 * * * * *", "*/1 * * * *", "*/5 * * * *", "*/15 * * * *", "0 * * * *", "0 9 * * *", "0 9 * * 1-5",
      // one field at a time
      "*/7 * * * *", "5,35 * * * *", "10-20/5 * * * *", "0 */2 * * *", "30 8-17 * * *", "15 0,12 * * *",
      "0 9-17/4 * * *", "0 0 1 * *", "0 0 15 * *", "0 0 31 * *", "0 0 */10 * *", "0 0 1,15 * *", "0 0 1 */3 *",
      "0 0 1 JAN,JUL *", "0 12 * FEB-APR *", "0 0 29 2 *", "30 2 * * *", "15 3 * * *", "45 1 * * *",
      "0 9 * * 0,6", "0 0 * * 0", "0 0 * * 7", "0 0 * * 0-7", "0 0 * * 1-07", "0 0 * * MON-FRI", "0 0 * * sat,sun",
      "0 0 * * */2", "0 0 * * 1-5/2", "0 0 * * 5-7", "0 0 * * 1-7/2", "0 6 * * 2-4",
      // both day fields: either matches
      "0 0 13 * 5", "0 0 1,15 * MON", "0 12 */5 * 3",
      // seconds first
      "15 */10 * * * *", "0 0 */6 * * *", "10,20 5 4 * * *", "*/20 30 2 * * *", "0-10/5 59 * * * *",
  };
  for (const char* minute : {"0", "*/15"}) {
    for (const char* hour : {"*", "9", "*/6", "8-18/2"}) {
      for (const char* dom : {"*", "1", "*/5", "10-20"}) {
        for (const char* dow : {"*", "1-5", "0,6", "7"}) out.push_back(fmt::format("{} {} {} * {}", minute, hour, dom, dow));
      }
    }
  }
  return out;
}

struct Context {
  const char* zone;
  std::int64_t start;  //!< Unix seconds
  const char* what;
};

// Starts a little before a clock change, so that the frequent expressions cross it.
constexpr Context kContexts[] = {
    {"UTC", 1781518033, "2026-06-15T10:07:13Z"},
    {"Europe/Berlin", 1774743600, "2026-03-29T00:20:00Z, 40 minutes before summer time"},
    {"Europe/Berlin", 1792885800, "2026-10-24T23:50:00Z, 70 minutes before the clocks go back"},
    {"Australia/Lord_Howe", 1775312400, "2026-04-04T14:20:00Z, 20 minutes before the 30-minute change back"},
};

//! Runs an oracle script over the cases (a JSON file) and reads its JSON answer.
json oracle_answers(const std::string& command, const json& cases) {
  testing::TempDir dir;
  std::ofstream(dir / "cases.json") << cases.dump();
  return json::parse(testing::shell_output(command + " < " + testing::shell_quote((dir / "cases.json").string())));
}

const std::string kOracles = std::string(CORVANITE_SOURCE_DIR) + "/tests/oracles";
constexpr std::size_t kCount = 20;

struct OracleCase {
  std::string typed;
  CronExpression parsed;
  const Context* context;
};

std::vector<OracleCase> oracle_cases(const std::vector<std::string>& expressions) {
  std::vector<OracleCase> out;
  for (const auto& text : expressions) {
    const CronExpression parsed = normalize_cron_expression(text).value();
    for (const auto& c : kContexts) out.push_back({text, parsed, &c});
  }
  return out;
}

//! Each case's fire times against the oracle's: equal, or, where they differ, equal to the
//! brute-force matcher's, and the case is listed with which side was right.
void expect_agreement(const std::vector<OracleCase>& cases, const json& answers, std::string_view oracle) {
  ASSERT_EQ(answers.size(), cases.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const OracleCase& c = cases[i];
    SCOPED_TRACE(fmt::format("'{}' in {} after {}", c.typed, c.context->zone, c.context->what));
    ASSERT_TRUE(answers[i].is_array()) << answers[i].dump();
    use_time_zone(c.context->zone);
    const json mine = ours(c.typed, c.context->start, kCount);
    if (mine == answers[i]) continue;
    ++differing;
    // The matcher's times are those before the end of its span: ours must begin with
    // them, and go on only past that end.
    const std::vector<std::int64_t> decided = brute_force(c.parsed, c.context->start, kCount);
    const std::vector<std::int64_t> all_mine = mine.get<std::vector<std::int64_t>>();
    const std::vector<std::int64_t> mine_in_span(all_mine.begin(), all_mine.begin() + static_cast<std::ptrdiff_t>(std::min(all_mine.size(), decided.size())));
    const bool ours_right = mine_in_span == decided &&
                            (all_mine.size() == decided.size() || all_mine[decided.size()] >= c.context->start + kBruteForceSpan);
    std::cout << fmt::format("{} differs on '{}' in {} after {}; the plain matcher sides with {}\n", oracle, c.typed,
                             c.context->zone, c.context->what, ours_right ? "ours" : "the oracle, or neither");
    EXPECT_TRUE(ours_right) << "ours " << mine.dump() << "\nplain " << json(decided).dump() << "\n" << oracle << " "
                            << answers[i].dump();
  }
  std::cout << fmt::format("{} differs on {} of {} cases\n", oracle, differing, cases.size());
}

// croniter (Debian's 1.3.5) reads every case. It is known to go wrong around clock
// changes and with steps in the day of month; there the plain matcher decides.
TEST(CronFireTimes, AgreeWithCroniterInThreeZones) {
  const auto cases = oracle_cases(differential_expressions());
  json asked = json::array();
  for (const auto& c : cases) {
    // croniter reads the seconds last.
    const std::string& n = c.parsed.normalised;
    const auto first_space = n.find(' ');
    asked.push_back({{"expr", n.substr(first_space + 1) + " " + n.substr(0, first_space)},
                     {"tz", c.context->zone}, {"start", c.context->start}, {"count", kCount}});
  }
  expect_agreement(cases,
                   oracle_answers("/usr/bin/python3 " + testing::shell_quote(kOracles + "/croniter_fire_times.py"), asked),
                   "croniter");
}

// cron-parser is slow with time zones (tens of milliseconds a case, and seconds in the
// 30-minute zone, which croniter and the plain matcher cover): it reads the dashboard's
// presets and the expressions that meet the clock changes, in UTC and Berlin.
TEST(CronFireTimes, AgreeWithCronParserAcrossClockChanges) {
  if (!std::filesystem::exists(kOracles + "/node_modules/cron-parser")) GTEST_SKIP() << "npm ci in tests/oracles";
  auto expressions = differential_expressions();
  expressions.resize(7);  // the presets
  for (const char* more : {"30 2 * * *", "0 */2 * * *", "45 1 * * *", "0 0 13 * 5", "0 0 * * 1-7/2", "*/20 30 2 * * *"}) {
    expressions.push_back(more);
  }
  auto cases = oracle_cases(expressions);
  std::erase_if(cases, [](const OracleCase& c) { return std::string_view(c.context->zone) == "Australia/Lord_Howe"; });
  json asked = json::array();
  for (const auto& c : cases) {
    asked.push_back({{"expr", c.parsed.normalised}, {"tz", c.context->zone}, {"start", c.context->start}, {"count", kCount}});
  }
  expect_agreement(cases, oracle_answers("cd " + testing::shell_quote(kOracles) + " && node cron_parser_fire_times.mjs", asked),
                   "cron-parser");
}

TEST(CronFireTimes, TheWalkAgreesWithTheBruteForceMatcherAcrossClockChanges) {
  // Expressions that fall into the hour a change skips or repeats, by the plain matcher.
  for (const auto& c : kContexts) {
    use_time_zone(c.zone);
    for (const char* text : {"*/10 * * * *", "30 2 * * *", "0 3 * * *", "*/20 2 * * * *", "0 0,30 * * * *"}) {
      SCOPED_TRACE(fmt::format("'{}' in {}", text, c.zone));
      const auto e = normalize_cron_expression(text).value();
      EXPECT_EQ(ours(text, c.start, 20), brute_force(e, c.start, 20));
    }
  }
}

TEST(CronFireTimes, SkippedAndRepeatedLocalTimes) {
  use_time_zone("Europe/Berlin");
  // 2026-03-29 02:30 does not exist in Berlin: the next 02:30 is the next day's.
  auto spring = next_run_times("30 2 * * *", local_date_time_at(1774743600), 2).value();
  EXPECT_EQ(format_local_rfc3339(spring[0]), "2026-03-30T02:30:00+02:00");
  EXPECT_EQ(format_local_rfc3339(spring[1]), "2026-03-31T02:30:00+02:00");
  // 2026-10-25 02:30 is shown twice: it fires once, in summer time.
  auto autumn = next_run_times("30 2 * * *", local_date_time_at(1792885800), 2).value();
  EXPECT_EQ(format_local_rfc3339(autumn[0]), "2026-10-25T02:30:00+02:00");
  EXPECT_EQ(format_local_rfc3339(autumn[1]), "2026-10-26T02:30:00+01:00");
  use_time_zone("Australia/Lord_Howe");
  // 01:30 to 02:00 is shown twice there, half an hour apart.
  auto half_hour = next_run_times("45 1 * * *", local_date_time_at(1775312400), 2).value();
  EXPECT_EQ(format_local_rfc3339(half_hour[0]), "2026-04-05T01:45:00+11:00");
  EXPECT_EQ(format_local_rfc3339(half_hour[1]), "2026-04-06T01:45:00+10:30");
}

TEST(CronFireTimes, LocalInstantsOfAWallClockReading) {
  struct Case {
    const char* zone;
    WallTime wall;
    std::vector<std::string> instants;
  };
  const Case cases[] = {
      {"Europe/Berlin", {2026, 3, 29, 2, 30, 0}, {}},  // in the spring gap
      {"Europe/Berlin", {2026, 10, 25, 2, 30, 0}, {"2026-10-25T02:30:00+02:00", "2026-10-25T02:30:00+01:00"}},
      {"Europe/Berlin", {2026, 10, 25, 3, 0, 0}, {"2026-10-25T03:00:00+01:00"}},
      {"Europe/Berlin", {2026, 3, 29, 3, 0, 0}, {"2026-03-29T03:00:00+02:00"}},
      {"Europe/Berlin", {2026, 2, 30, 12, 0, 0}, {}},  // no such day
      {"Australia/Lord_Howe", {2026, 4, 5, 1, 45, 0}, {"2026-04-05T01:45:00+11:00", "2026-04-05T01:45:00+10:30"}},
      {"Pacific/Apia", {2011, 12, 30, 12, 0, 0}, {}},  // the day the zone skipped
      {"Pacific/Apia", {2011, 12, 31, 0, 0, 0}, {"2011-12-31T00:00:00+14:00"}},
      {"UTC", {2026, 6, 1, 0, 0, 0}, {"2026-06-01T00:00:00+00:00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}-{}-{} {}:{}", c.zone, c.wall.year, c.wall.month, c.wall.day, c.wall.hour,
                             c.wall.minute));
    use_time_zone(c.zone);
    std::vector<std::string> got;
    for (const auto& at : local_instants_of(c.wall)) got.push_back(format_local_rfc3339(at));
    EXPECT_EQ(got, c.instants);
  }
}

// Fire times are worked out on the scheduler's thread and, for the schedules list, on a
// command's at the same time. With TZ unset (as a desktop session runs) the C library's
// mktime reads the zone again on every call, freeing and remaking its state: a
// ThreadSanitizer build reports that as a race between two threads working out fire times.
TEST(CronFireTimes, TwoThreadsWorkOutTheSameFireTimesAtOnce) {
  const char* saved = std::getenv("TZ");
  const std::string saved_zone = saved ? saved : "";
  ::unsetenv("TZ");
  ::tzset();
  const LocalDateTime start = local_date_time_at(1774743600);
  const auto alone = next_run_times("30 2 * * *", start, 40).value();
  std::vector<LocalDateTime> side[2];
  {
    std::jthread first([&] { side[0] = next_run_times("30 2 * * *", start, 40).value(); });
    std::jthread second([&] { side[1] = next_run_times("30 2 * * *", start, 40).value(); });
  }
  for (const auto& got : side) {
    ASSERT_EQ(got.size(), alone.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].unix_seconds, alone[i].unix_seconds) << i;
  }
  if (saved) {
    use_time_zone(saved_zone);
  } else {
    ::tzset();
  }
}

TEST(CronFireTimes, YearFieldCountsAndBounds) {
  use_time_zone("UTC");
  const auto after = local_date_time_at(1781518033);  // 2026-06-15T10:07:13Z
  auto in_2031 = next_run_times("0 0 12 1 1 * 2031", after, 5).value();
  ASSERT_EQ(in_2031.size(), 1u);
  EXPECT_EQ(format_local_rfc3339(in_2031[0]), "2031-01-01T12:00:00+00:00");
  auto leap_days = next_run_times("0 0 0 29 2 * 2028-2040/4", after, 20).value();
  std::vector<std::string> shown;
  for (const auto& t : leap_days) shown.push_back(format_local_rfc3339(t));
  EXPECT_EQ(shown, (std::vector<std::string>{"2028-02-29T00:00:00+00:00", "2032-02-29T00:00:00+00:00",
                                             "2036-02-29T00:00:00+00:00", "2040-02-29T00:00:00+00:00"}));
  // The last year there is.
  auto last = next_run_times("59 59 23 31 12 * 2099", after, 3).value();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(format_local_rfc3339(last[0]), "2099-12-31T23:59:59+00:00");

  auto three = next_run_times("*/5 * * * *", after, 3).value();
  ASSERT_EQ(three.size(), 3u);
  EXPECT_GT(three[0].unix_seconds, after.unix_seconds);
  EXPECT_LT(three[0].unix_seconds, three[1].unix_seconds);
  EXPECT_LT(three[1].unix_seconds, three[2].unix_seconds);
  EXPECT_EQ(format_local_rfc3339(three[0]), "2026-06-15T10:10:00+00:00");

  struct Never {
    std::string typed;
    std::size_t count;
  };
  for (const auto& c : std::vector<Never>{{" */5 * * * * ", 0}, {"0 0 30 2 *", 5}, {"0 0 0 1 1 * 2025", 1}}) {
    auto none = next_run_times(c.typed, after, c.count);
    ASSERT_FALSE(none) << c.typed;
    EXPECT_EQ(none.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(none.error().message, "'" + std::string(trim_unicode_whitespace(c.typed)) + "' never fires.");
  }
  EXPECT_EQ(next_run_times("61 * * * *", after, 1).error().message,
            "'61 * * * *' is not a valid cron expression: Minutes must be less than 60. ('61' specified.)");
}

TEST(CronFireTimes, LocalRfc3339Text) {
  struct Shown {
    LocalDateTime time;
    std::string text;
  };
  const std::vector<Shown> cases = {
      {{1781518033, 0, 0}, "2026-06-15T10:07:13+00:00"},
      {{1781518033, 500'000'000, 7200}, "2026-06-15T12:07:13.500+02:00"},
      {{1781518033, 1'000, -34200}, "2026-06-15T00:37:13.000001-09:30"},
      {{1781518033, 7, 37800}, "2026-06-15T20:37:13.000000007+10:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_local_rfc3339(c.time), c.text);
}

}  // namespace
}  // namespace corvanite
