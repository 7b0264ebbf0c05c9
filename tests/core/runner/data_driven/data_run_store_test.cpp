// The run history on a real database file: what a stored run's row holds (read with the
// sqlite3 tool), the replace and the prune to the newest 50 over all collections, the
// list and its filters, and reading a record back.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/runner/data_driven/data_run_store.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

//! A finished run of `collection_id` that started `second` seconds after 03:00:00.
DataRunRecord stored_run(const std::string& run_id, const std::string& collection_id, int second,
                         DataRunStatus status = DataRunStatus::Completed) {
  DataRunRecord r;
  r.run_id = run_id;
  r.collection_id = collection_id;
  r.collection_name = "Shop " + collection_id;
  r.scope_label = r.collection_name;
  r.environment_name = "No environment";
  r.dataset_source = "people.csv";
  r.config.collection_id = collection_id;
  r.config.iterations = 2;
  r.columns = {DataRunColumn{"req-1", "Get user", "GET", std::nullopt}};
  DataRunCell cell;
  cell.outcome = CellOutcome::Pass;
  cell.status_code = 200;
  cell.duration_ms = 3.4;
  cell.summary = "PASS (200)";
  cell.url = "http://127.0.0.1:8080/users/\u00e9";
  r.rows = {DataRunRow{0, "Ada", CellOutcome::Pass, {cell}, 3.4, std::nullopt},
            DataRunRow{1, "Grace", CellOutcome::Pass, {cell}, 3.4, std::nullopt}};
  r.stats.requests = {RequestStat{.column = 0, .request_id = "req-1", .name = "Get user", .method = "GET",
                                  .folder_path = std::nullopt, .runs = 2,
                                  .passed = 2, .timed_runs = 2, .avg_ms = 3.4, .min_ms = 3.4, .max_ms = 3.4}};
  r.summary.run_id = run_id;
  r.summary.status = status;
  r.summary.total_rows = 2;
  r.summary.progress = DataRunProgress{2, 2, 0, 2, 2, 0, 0, 0, 0, 812.3, 3.4, 0};
  r.summary.started_at = fmt::format("2026-12-28T03:{:02}:{:02}+00:00", second / 60, second % 60);
  r.summary.finished_at = "2026-12-28T04:00:00+00:00";
  return r;
}

class DataRunStore : public testing::EngineFixture {
 protected:
  void store(const DataRunRecord& record) { ASSERT_TRUE(store_data_run(engine.storage, record)); }
  //! What the sqlite3 tool prints for the query, without its last line break.
  std::string sqlite3(const std::string& sql) {
    std::string out = testing::shell_output("sqlite3 -readonly " + testing::shell_quote(engine.storage.db_path.string()) +
                                            " " + testing::shell_quote(sql));
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::vector<std::string> listed_ids(const std::optional<std::string>& collection_id, std::uint32_t limit) {
    std::vector<std::string> ids;
    const auto listed = list_data_runs(engine.storage, collection_id, limit);
    EXPECT_TRUE(listed) << listed.error().message;
    if (!listed) return ids;
    for (const auto& item : *listed) ids.push_back(item.run_id);
    return ids;
  }
};

TEST_F(DataRunStore, RowHoldsTheRecordAndItsListLine) {
  const DataRunRecord record = stored_run("run-1", "shop", 5);
  store(record);
  EXPECT_EQ(sqlite3("SELECT id || '|' || collection_id || '|' || started_at || '|' || status FROM collection_runs"),
            "run-1|shop|2026-12-28T03:00:05+00:00|completed");
  EXPECT_EQ(sqlite3("SELECT record_json FROM collection_runs"), data_run_json(record));
  EXPECT_EQ(sqlite3("SELECT summary_json FROM collection_runs"), data_run_json(make_data_run_list_item(record)));
  const auto listed = list_data_runs(engine.storage, std::nullopt, 10);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0], make_data_run_list_item(record));
  EXPECT_EQ((*listed)[0].duration_ms, 812.3);
  EXPECT_EQ((*listed)[0].started_at, record.summary.started_at);
  const auto read = read_data_run(engine.storage, "run-1");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->value(), record);
  // Reading the run wrote nothing: the row is as it was stored, its iterations inside.
  EXPECT_EQ(sqlite3("SELECT record_json FROM collection_runs"), data_run_json(record));
  const auto absent = read_data_run(engine.storage, "run-2");
  ASSERT_TRUE(absent) << absent.error().message;
  EXPECT_FALSE(absent->has_value());
}

TEST_F(DataRunStore, CancelledAndStoppedRunsKeepTheirStatus) {
  store(stored_run("cancelled", "shop", 1, DataRunStatus::Cancelled));
  store(stored_run("stopped", "shop", 2, DataRunStatus::Stopped));
  EXPECT_EQ(sqlite3("SELECT group_concat(id || '=' || status, ',') FROM (SELECT * FROM collection_runs ORDER BY id)"),
            "cancelled=cancelled,stopped=stopped");
  EXPECT_EQ(read_data_run(engine.storage, "cancelled").value()->summary.status, DataRunStatus::Cancelled);
  const auto listed = list_data_runs(engine.storage, "shop", 5).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].status, DataRunStatus::Stopped);
  EXPECT_EQ(listed[1].status, DataRunStatus::Cancelled);
}

TEST_F(DataRunStore, SameRunIdReplacesItsRow) {
  store(stored_run("run-1", "shop", 1));
  DataRunRecord again = stored_run("run-1", "shop", 7);
  again.collection_name = "Renamed";
  store(again);
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs"), "1");
  EXPECT_EQ(read_data_run(engine.storage, "run-1").value().value(), again);
  EXPECT_EQ(list_data_runs(engine.storage, std::nullopt, 5).value().at(0).collection_name, "Renamed");
}

TEST_F(DataRunStore, KeepsTheNewest50OverAllCollections) {
  // The oldest run belongs to another collection; the 51st run pushes it out.
  store(stored_run("other-oldest", "other", 0));
  for (int i = 1; i < 50; ++i) store(stored_run(fmt::format("shop-{:02}", i), "shop", i));
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs"), "50");
  store(stored_run("shop-50", "shop", 50));
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs"), "50");
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs WHERE collection_id = 'other'"), "0");
  EXPECT_EQ(sqlite3("SELECT MIN(started_at) FROM collection_runs"), "2026-12-28T03:00:01+00:00");
  // A run stored late that started before all of them is the one that goes.
  store(stored_run("late-but-oldest", "other", 0));
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs"), "50");
  EXPECT_FALSE(read_data_run(engine.storage, "late-but-oldest").value());
  EXPECT_TRUE(read_data_run(engine.storage, "shop-01").value());
}

TEST_F(DataRunStore, ListFiltersLimitsAndSkipsUnreadableLines) {
  store(stored_run("a-1", "a", 1));
  store(stored_run("b-2", "b", 2));
  store(stored_run("a-3", "a", 3));
  store(stored_run("empty-4", "", 4));
  store(stored_run("b-5", "b", 5));
  struct Case {
    std::optional<std::string> collection_id;
    std::uint32_t limit;
    std::vector<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 10, {"b-5", "empty-4", "a-3", "b-2", "a-1"}},
                                         {std::nullopt, 3, {"b-5", "empty-4", "a-3"}},
                                         {std::nullopt, 0, {"b-5"}},
                                         {"a", 10, {"a-3", "a-1"}},
                                         {"a", 0, {"a-3"}},
                                         {"", 10, {"empty-4"}},
                                         {"nobody", 10, {}}}) {
    EXPECT_EQ(listed_ids(c.collection_id, c.limit), c.expected)
        << c.collection_id.value_or("(every collection)") << " limit " << c.limit;
  }
  // A damaged line drops out of the list; the limit counts it all the same.
  exec_sql("UPDATE collection_runs SET summary_json = '{\"run_id\":\"a-3\"}' WHERE id = 'a-3'");
  exec_sql("UPDATE collection_runs SET summary_json = summary_json || ' x' WHERE id = 'b-2'");
  EXPECT_EQ(listed_ids(std::nullopt, 10), (std::vector<std::string>{"b-5", "empty-4", "a-1"}));
  EXPECT_EQ(listed_ids(std::nullopt, 3), (std::vector<std::string>{"b-5", "empty-4"}));
  EXPECT_TRUE(read_data_run(engine.storage, "a-3").value());
}

TEST_F(DataRunStore, UnreadableRecordNamesTheFieldAndItsPlace) {
  store(stored_run("run-1", "shop", 1));
  exec_sql("UPDATE collection_runs SET record_json = replace(record_json, '\"rows_truncated\":false,', '')");
  const auto read = read_data_run(engine.storage, "run-1");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, CoreErrorKind::SerializationError);
  EXPECT_TRUE(read.error().message.starts_with("missing field `rows_truncated` at line 1 column "))
      << read.error().message;
  EXPECT_EQ(listed_ids(std::nullopt, 10), std::vector<std::string>{"run-1"});
}

TEST_F(DataRunStore, DeleteAndClear) {
  store(stored_run("a-1", "a", 1));
  store(stored_run("b-2", "b", 2));
  store(stored_run("a-3", "a", 3));
  EXPECT_EQ(delete_data_run(engine.storage, "a-1").value(), true);
  EXPECT_EQ(delete_data_run(engine.storage, "a-1").value(), false);
  EXPECT_EQ(clear_data_run_history(engine.storage, "a").value(), 1u);
  EXPECT_EQ(sqlite3("SELECT group_concat(id) FROM collection_runs"), "b-2");
  store(stored_run("c-4", "c", 4));
  EXPECT_EQ(clear_data_run_history(engine.storage, std::nullopt).value(), 2u);
  EXPECT_EQ(clear_data_run_history(engine.storage, std::nullopt).value(), 0u);
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs"), "0");
}

}  // namespace
}  // namespace corvanite
