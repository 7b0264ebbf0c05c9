// Runs of schedules in the table `schedule_runs` of a real database: the JSON form, the
// pruning to a schedule's newest 500, the bounded list, rows another program broke
// (changed with the sqlite3 tool), and the statistics of the one aggregate statement.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/runner/cron/kept_schedule_run.h"
#include "core/runner/cron/schedule_runs_store.h"
#include "core/storage/environment_records.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

using testing::EngineFixture;

//! A run of `schedule` started `second` seconds into the day.
ScheduleRun run_at(std::string schedule, int second, ScheduleRunStatus status = ScheduleRunStatus::Passed,
                   double avg_ms = 10) {
  ScheduleRun run;
  run.id = fmt::format("{}-run-{:05}", schedule, second);
  run.schedule_id = std::move(schedule);
  run.schedule_name = "Checks";
  run.status = status;
  run.started_at = fmt::format("2026-03-01T{:02}:{:02}:{:02}+00:00", second / 3600, second / 60 % 60, second % 60);
  run.avg_ms = avg_ms;
  if (status != ScheduleRunStatus::Passed) run.message = "1 of 1 requests failed";
  return run;
}

TEST(ScheduleRunJson, WrittenFormAndItsReading) {
  ScheduleRun run = run_at("s", 61, ScheduleRunStatus::Failed, 12.25);
  run.trigger = ScheduleRunTrigger::Manual;
  run.duration_ms = 1250;
  run.requests_total = 2;
  run.requests_passed = 1;
  run.pass_rate = 50;
  run.max_ms = 20.5;
  run.slow_requests = 1;
  // A row's warnings are written only when it has some.
  run.results = {{"Login", "POST", "http://x/login", CellOutcome::Pass, 200, 4, 2, 0, false, std::nullopt, {}},
                 {"Me", "GET", "http://x/me", CellOutcome::Fail, 0, 20.5, 0, 1, true, "Timed out",
                  {unreadable_secret_warning("sd")}}};
  const std::string written = write_schedule_run_json(run);
  EXPECT_EQ(written,
            R"({"id":"s-run-00061","schedule_id":"s","schedule_name":"Checks","trigger":"manual","status":"failed",)"
            R"("started_at":"2026-03-01T00:01:01+00:00","duration_ms":1250.0,"requests_total":2,"requests_passed":1,)"
            R"("pass_rate":50.0,"tests_passed":0,"tests_failed":0,"avg_ms":12.25,"max_ms":20.5,"slow_requests":1,)"
            R"("message":"1 of 1 requests failed","results":[{"name":"Login","method":"POST","url":"http://x/login",)"
            R"("outcome":"pass","status_code":200,"duration_ms":4.0,"tests_passed":2,"tests_failed":0,"slow":false,)"
            R"("error":null},{"name":"Me","method":"GET","url":"http://x/me","outcome":"fail","status_code":0,)"
            R"("duration_ms":20.5,"tests_passed":0,"tests_failed":1,"slow":true,"error":"Timed out",)"
            R"("warnings":["The secret variable 'sd' could not be read from the OS keychain; it was sent empty."]}]})");
  EXPECT_EQ(parse_schedule_run_json(written).value(), run);
  const std::string passed = write_schedule_run_json(run_at("s", 1));
  EXPECT_NE(passed.find(R"("message":null,"results":[]})"), std::string::npos) << passed;
}

class ScheduleRunsStore : public EngineFixture {
 protected:
  void store(const ScheduleRun& run) { ASSERT_TRUE(store_schedule_run(engine.storage, run)); }
  std::vector<std::string> listed_ids(const std::string& schedule, std::uint32_t limit) {
    std::vector<std::string> ids;
    const auto runs = list_schedule_runs(engine.storage, schedule, limit);
    EXPECT_TRUE(runs);
    if (!runs) return ids;
    for (const auto& run : *runs) ids.push_back(run.id);
    return ids;
  }
  long long rows(const std::string& schedule) {
    return query_int(fmt::format("SELECT COUNT(*) FROM schedule_runs WHERE schedule_id = '{}'", schedule));
  }
  void sqlite3(const std::string& sql) {
    testing::shell_output("sqlite3 " + testing::shell_quote((dir.path() / "corvanite.db").string()) + " " +
                          testing::shell_quote(sql));
  }
};

TEST_F(ScheduleRunsStore, TheNewest500AreKeptAndListedNewestFirst) {
  EXPECT_EQ(listed_ids("a", 10), std::vector<std::string>{});
  store(run_at("b", 0));
  // Stored out of order: the history's order is the start time's.
  for (int second = 500; second >= 1; --second) store(run_at("a", second));
  EXPECT_EQ(rows("a"), 500);
  store(run_at("a", 501));
  EXPECT_EQ(rows("a"), 500);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM schedule_runs WHERE id = 'a-run-00001'"), 0);  // the oldest went
  EXPECT_EQ(rows("b"), 1);                                                                 // another schedule's stayed

  struct Case {
    std::uint32_t limit;
    std::size_t listed;
  };
  for (const auto& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{500, 500}, Case{501, 500}, Case{4294967295u, 500}}) {
    const auto ids = listed_ids("a", c.limit);
    ASSERT_EQ(ids.size(), c.listed) << c.limit;
    EXPECT_EQ(ids.front(), "a-run-00501");
    if (c.listed == 500) {
      EXPECT_EQ(ids.back(), "a-run-00002");
    }
  }
  // A run id stored again (a write tried again after it had landed) is left as it was
  // first stored, and nothing is pruned for it.
  ASSERT_TRUE(store_schedule_run(engine.storage, run_at("a", 501, ScheduleRunStatus::Failed)));
  EXPECT_EQ(rows("a"), 500);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM schedule_runs WHERE id = 'a-run-00501' AND status = 'passed'"), 1);
  EXPECT_EQ(listed_ids("a", 500).back(), "a-run-00002");
}

// A run's record kept aside at a stop (kept_writes.h) is stored at the next start as it was
// made; written back twice (a start that ended before it took it off the file), it is one
// row and the second write-back is no failure.
TEST_F(ScheduleRunsStore, AKeptRunIsStoredOnceWhenWrittenBackTwice) {
  const ScheduleRun run = run_at("k", 7);
  const KeptWrite kept = schedule_run_record(run).keep_aside();
  EXPECT_EQ(kept.kind, kKeptScheduleRunKind);
  ASSERT_TRUE(write_kept_schedule_run(engine.storage, kept.entry));
  ASSERT_TRUE(write_kept_schedule_run(engine.storage, kept.entry));
  EXPECT_EQ(rows("k"), 1);
  auto listed = list_schedule_runs(engine.storage, "k", 10);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(write_schedule_run_json(listed->front()), write_schedule_run_json(run));
  auto refused = write_kept_schedule_run(engine.storage, nlohmann::json{{"run", 7}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::SerializationError);
  // A constraint that refuses the row (here another program's trigger) is a failure, not
  // a run stored already.
  sqlite3("CREATE TRIGGER refuse_runs BEFORE INSERT ON schedule_runs BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const KeptWrite other = schedule_run_record(run_at("k", 8)).keep_aside();
  auto constrained = write_kept_schedule_run(engine.storage, other.entry);
  ASSERT_FALSE(constrained);
  EXPECT_EQ(constrained.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(rows("k"), 1);
}

TEST_F(ScheduleRunsStore, RowsThatDoNotReadAreLeftOutButCounted) {
  store(run_at("s", 1));
  store(run_at("s", 2, ScheduleRunStatus::Failed));
  store(run_at("s", 3));
  store(run_at("s", 4));
  store(run_at("s", 5));
  const auto good = list_schedule_runs(engine.storage, "s", 1).value();
  // Another program damages three rows: a required key gone, a status with a capital
  // letter, text after the object; a fourth gains a key the reader does not know.
  sqlite3(
      "UPDATE schedule_runs SET run_json = replace(run_json, '\"max_ms\":0.0,', '') WHERE id = 's-run-00002';"
      "UPDATE schedule_runs SET run_json = replace(run_json, '\"passed\"', '\"Passed\"') WHERE id = 's-run-00003';"
      "UPDATE schedule_runs SET run_json = run_json || ' x' WHERE id = 's-run-00004';"
      "UPDATE schedule_runs SET run_json = replace(run_json, '{\"id\"', '{\"extra\":[1],\"id\"') "
      "WHERE id = 's-run-00005';");
  EXPECT_EQ(listed_ids("s", 10), (std::vector<std::string>{"s-run-00005", "s-run-00001"}));
  EXPECT_EQ(list_schedule_runs(engine.storage, "s", 1).value(), good);
  auto stats = schedule_stats(engine.storage, "s");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->runs, 5u);
  EXPECT_EQ(stats->passed, 4u);
}

TEST_F(ScheduleRunsStore, Statistics) {
  EXPECT_EQ(schedule_stats(engine.storage, "none").value(), (ScheduleStats{0, 0, 0, 0}));
  struct Case {
    std::string_view name;
    std::vector<std::pair<ScheduleRunStatus, double>> runs;  //!< status, avg_ms
    ScheduleStats expected;
  };
  using S = ScheduleRunStatus;
  const Case cases[] = {
      {"two of three passed", {{S::Passed, 10}, {S::Passed, 10}, {S::Failed, 10}}, {3, 2, 66.7, 10}},
      {"one of eight passed",
       {{S::Passed, 1}, {S::Failed, 1}, {S::Failed, 1}, {S::Error, 1}, {S::Failed, 1}, {S::Failed, 1}, {S::Failed, 1},
        {S::Failed, 1}},
       {8, 1, 12.5, 1}},
      {"a mean of 10.0, 20.5 and a 0 left out", {{S::Passed, 10.0}, {S::Passed, 20.5}, {S::Error, 0}},
       {3, 2, 66.7, 15.3}},
      {"no run was timed", {{S::Error, 0}, {S::Error, 0}}, {2, 0, 0, 0}},
      {"one third rounds down", {{S::Passed, 1.0 / 3}}, {1, 1, 100, 0.3}},
  };
  int schedule = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = fmt::format("stats-{}", schedule++);
    int second = 0;
    for (const auto& [status, avg] : c.runs) store(run_at(id, ++second, status, avg));
    EXPECT_EQ(schedule_stats(engine.storage, id).value(), c.expected);
  }
  EXPECT_EQ(round_to_tenth(15.25), 15.3);
  EXPECT_EQ(round_to_tenth(-15.25), -15.3);
  EXPECT_EQ(round_to_tenth(0.05), 0.1);
}

}  // namespace
}  // namespace corvanite
