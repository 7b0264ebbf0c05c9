// The stored load-test runs in a real database file, looked at with the sqlite3 tool:
// the newest 100 kept, a repeated id replacing its row, reports read back or refused,
// and the history list with its status column, its skipped rows and its limit.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/kept_load_test.h"
#include "core/loadtest/store.h"
#include "core/loadtest/report_json.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

class LoadTestStoreTest : public testing::EngineFixture {
 protected:
  std::string sqlite3_text(const std::string& sql) {
    return testing::shell_output("sqlite3 " + testing::shell_quote((dir.path() / "corvanite.db").string()) + " " +
                                 testing::shell_quote(sql));
  }
  std::vector<std::string> listed_ids(std::uint32_t limit) {
    auto runs = list_load_test_runs(storage(), limit);
    EXPECT_TRUE(runs) << runs.error().message;
    std::vector<std::string> ids;
    if (runs) {
      for (const auto& run : *runs) ids.push_back(run.run_id);
    }
    return ids;
  }
};

//! A run that started `minute`:`second` after 10:00 with one request of `latency` ms.
LoadTestReport stored_run(const std::string& id, int minute, int second = 0,
                          LoadTestStatus status = LoadTestStatus::Completed) {
  LoadTestReport r;
  r.run_id = id;
  r.name = "Run " + id;
  r.status = status;
  r.target_label = "GET /ok";
  r.profile_label = "1 VU for 1 s";
  r.protocol = "HTTP/1.1";
  r.started_at = fmt::format("2026-12-28T10:{:02}:{:02}+00:00", minute, second);
  r.finished_at = fmt::format("2026-12-28T10:{:02}:{:02}.5+00:00", minute, second);
  r.totals.requests = 3;
  r.totals.rps = 2.5;
  r.totals.elapsed_ms = 1200.5;
  r.totals.latency.p95_ms = 4.25;
  return r;
}

TEST_F(LoadTestStoreTest, TheHundredAndFirstRunRemovesTheOldestAndARepeatedIdReplacesItsRow) {
  EXPECT_EQ(listed_ids(10), std::vector<std::string>{}) << "an empty table lists nothing";
  // 100 runs, r1 to r100 one second apart from 10:00:01, the oldest stored last.
  for (int i = 100; i >= 1; --i) ASSERT_TRUE(store_load_test_run(storage(), stored_run(fmt::format("r{}", i), i / 60, i % 60)));
  EXPECT_EQ(sqlite3_text("SELECT count(*) FROM load_test_runs"), "100\n");
  ASSERT_TRUE(store_load_test_run(storage(), stored_run("r0-cancelled", 59, 59, LoadTestStatus::Cancelled)));
  EXPECT_EQ(sqlite3_text("SELECT count(*) FROM load_test_runs"), "100\n") << "a cancelled run prunes too";
  EXPECT_EQ(sqlite3_text("SELECT count(*) FROM load_test_runs WHERE id = 'r1'"), "0\n") << "the smallest started_at";
  EXPECT_EQ(sqlite3_text("SELECT status, name FROM load_test_runs WHERE id = 'r0-cancelled'"), "cancelled|Run r0-cancelled\n");

  // The same id again: one row, with the new start time and texts.
  LoadTestReport again = stored_run("r2", 0, 1);
  again.name = "Renamed";
  ASSERT_TRUE(store_load_test_run(storage(), again));
  EXPECT_EQ(sqlite3_text("SELECT count(*), started_at, name FROM load_test_runs WHERE id = 'r2'"),
            "1|2026-12-28T10:00:01+00:00|Renamed\n");
  // The columns hold the compact texts of the report and its summary.
  EXPECT_EQ(sqlite3_text("SELECT report_json FROM load_test_runs WHERE id = 'r2'"), write_load_test_report(again) + "\n");
  EXPECT_EQ(sqlite3_text("SELECT summary_json FROM load_test_runs WHERE id = 'r2'"), write_load_test_summary(again) + "\n");
  auto read = read_load_test_report(storage(), "r2");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, again);
}

// A run's record kept aside at a stop (kept_writes.h) is stored at the next start as it was
// sent; written back twice (a start that ended before it took it off the file), it is one
// row; an entry that is not one is refused as such.
TEST_F(LoadTestStoreTest, AKeptRecordIsStoredAsItWasSentAndOnceWhenWrittenBackTwice) {
  const LoadTestReport report = stored_run("r-kept", 3);
  const KeptWrite kept = load_test_record(report).keep_aside();
  EXPECT_EQ(kept.kind, kKeptLoadTestKind);
  ASSERT_TRUE(write_kept_load_test(storage(), kept.entry));
  ASSERT_TRUE(write_kept_load_test(storage(), kept.entry));
  EXPECT_EQ(sqlite3_text("SELECT count(*) FROM load_test_runs WHERE id = 'r-kept'"), "1\n");
  auto read = read_load_test_report(storage(), "r-kept");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, report);
  for (const char* entry : {R"({})", R"({"report":7})", R"({"report":"{"})"}) {
    SCOPED_TRACE(entry);
    auto refused = write_kept_load_test(storage(), nlohmann::json::parse(entry));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::SerializationError);
  }
}

TEST_F(LoadTestStoreTest, StoredReportsReadBackOrFailByKind) {
  ASSERT_TRUE(store_load_test_run(storage(), stored_run("a", 1)));
  const std::string text = write_load_test_report(stored_run("a", 1));
  struct Case {
    const char* name;
    std::string stored;  //!< the report_json written by the sqlite3 tool; empty: none (the row is deleted)
    std::optional<CoreErrorKind> kind;  //!< none: it reads
    std::string message_start;
  };
  const Case cases[] = {
      {"white space after it", text + " \n\r\t", std::nullopt, ""},
      {"text after it", text + " x", CoreErrorKind::SerializationError, "trailing characters at line 1 column "},
      {"not JSON", "{", CoreErrorKind::SerializationError, ""},
      {"no row", "", CoreErrorKind::NotFound, "This load test report no longer exists."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored.empty()) {
      sqlite3_text("DELETE FROM load_test_runs WHERE id = 'a'");
    } else {
      sqlite3_text(fmt::format("UPDATE load_test_runs SET report_json = '{}' WHERE id = 'a'", c.stored));
    }
    auto read = read_load_test_report(storage(), "a");
    if (!c.kind) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(read->run_id, "a");
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_TRUE(read.error().message.starts_with(c.message_start)) << read.error().message;
  }
}

TEST_F(LoadTestStoreTest, HistoryListsNewestFirstWithTheStatusColumnAndSkipsBadSummaries) {
  for (const auto& [id, minute] : std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}) {
    ASSERT_TRUE(store_load_test_run(storage(), stored_run(id, minute)));
  }
  EXPECT_EQ(listed_ids(10), (std::vector<std::string>{"d", "c", "b", "a"}));
  EXPECT_EQ(listed_ids(0), (std::vector<std::string>{"d"})) << "a limit of 0 lists one run";
  EXPECT_EQ(listed_ids(2), (std::vector<std::string>{"d", "c"}));

  // The status column decides, on its exact bytes.
  struct StatusCase {
    const char* column;
    LoadTestStatus listed;
  };
  for (const auto& c : {StatusCase{"cancelled", LoadTestStatus::Cancelled}, StatusCase{"running", LoadTestStatus::Running},
                        StatusCase{"Cancelled", LoadTestStatus::Completed}, StatusCase{"other", LoadTestStatus::Completed},
                        StatusCase{"completed", LoadTestStatus::Completed}}) {
    SCOPED_TRACE(c.column);
    sqlite3_text(fmt::format("UPDATE load_test_runs SET status = '{}' WHERE id = 'c'", c.column));
    auto runs = list_load_test_runs(storage(), 10);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 4u);
    EXPECT_EQ((*runs)[1].status, c.listed);
  }
  auto runs = list_load_test_runs(storage(), 1);
  ASSERT_TRUE(runs);
  LoadTestRunSummary expected = summarize_load_report(stored_run("d", 4));
  EXPECT_EQ(runs->front(), expected);

  // Summaries that do not read are left out, and still count against the limit.
  sqlite3_text("UPDATE load_test_runs SET summary_json = '{\"run_id\":\"d\"}' WHERE id = 'd'");
  sqlite3_text("UPDATE load_test_runs SET summary_json = 'not json' WHERE id = 'b'");
  EXPECT_EQ(listed_ids(10), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(listed_ids(2), (std::vector<std::string>{"c"}));
  EXPECT_EQ(listed_ids(1), (std::vector<std::string>{}));

  // A column that is not text fails the whole list.
  sqlite3_text("UPDATE load_test_runs SET status = X'63' WHERE id = 'a'");
  auto failed = list_load_test_runs(storage(), 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::StorageError);

  // Delete and clear.
  EXPECT_EQ(delete_load_test_run(storage(), "c"), true);
  EXPECT_EQ(delete_load_test_run(storage(), "c"), false);
  EXPECT_EQ(clear_load_test_runs(storage()), 3u);
  EXPECT_EQ(clear_load_test_runs(storage()), 0u);
}

}  // namespace
}  // namespace corvanite
