// The run history on a real database file: what a stored run's row holds (read with the
// sqlite3 tool), the replace and the prune to the newest 50 over all collections, the
// list and its filters, reading a record back, and its iterations by pages read out of the
// stored record.

#include <algorithm>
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
  // Both rows hold the same cell, and the statistics and the summary below are written by hand to
  // agree with them: two rows, two passes, 3.4 ms each. A change to the rows has to be carried
  // into those figures.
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
  // A letter outside ASCII, so that every comparison of stored and read-back text also covers one
  // that takes more than one byte.
  cell.url = "http://127.0.0.1:8080/users/\u00e9";
  r.rows = {DataRunRow{0, "Ada", CellOutcome::Pass, {cell}, 3.4, std::nullopt},
            DataRunRow{1, "Grace", CellOutcome::Pass, {cell}, 3.4, std::nullopt}};
  r.stats.requests = {RequestStat{.column = 0, .request_id = "req-1", .name = "Get user", .method = "GET",
                                  .folder_path = std::nullopt, .runs = 2,
                                  .passed = 2, .timed_runs = 2, .avg_ms = 3.4, .min_ms = 3.4, .max_ms = 3.4}};
  // The run id stands in the record and again in its summary; both are set, or the two would
  // disagree.
  r.summary.run_id = run_id;
  r.summary.status = status;
  r.summary.total_rows = 2;
  // By position: rows done, passed and failed, then requests sent, passed, failed and skipped,
  // tests passed and failed, elapsed time, average time and bytes. The 812.3 is the elapsed time,
  // which the list line shows as its duration.
  r.summary.progress = DataRunProgress{2, 2, 0, 2, 2, 0, 0, 0, 0, 812.3, 3.4, 0};
  // 65 becomes 03:01:05. Minutes and seconds always have two digits, so for values under 3600 the
  // texts sort in the order of time, which the prune and the list order are tested with.
  r.summary.started_at = fmt::format("2026-12-28T03:{:02}:{:02}+00:00", second / 60, second % 60);
  r.summary.finished_at = "2026-12-28T04:00:00+00:00";
  return r;
}

// Each test counts the rows of `collection_runs` from zero, so it needs an engine whose database
// holds no run yet.
class DataRunStore : public testing::EngineFixture {
 protected:
  // The ASSERT leaves only this helper: a store that fails marks the test as failed, but the test
  // goes on with its next line.
  void store(const DataRunRecord& record) { ASSERT_TRUE(store_data_run(engine.storage, record)); }
  //! What the sqlite3 tool prints for the query, without its last line break.
  std::string sqlite3(const std::string& sql) {
    // A separate process with -readonly sees only what has been committed to the file, and cannot
    // change it while it looks. Both the path and the query are quoted for the shell, as the
    // queries contain quotes, bars and brackets.
    std::string out = testing::shell_output("sqlite3 -readonly " + testing::shell_quote(engine.storage.db_path.string()) +
                                            " " + testing::shell_quote(sql));
    // Takes off one line break only, so a value that itself ends in one keeps it.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Gives the ids in the list's own order. A list that fails is reported by EXPECT and returned as
  // no ids, since a function with a return value cannot use ASSERT.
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
  // Joined into one text so that a single comparison covers the four plain columns, which are kept
  // beside the two JSON texts.
  EXPECT_EQ(sqlite3("SELECT id || '|' || collection_id || '|' || started_at || '|' || status FROM collection_runs"),
            "run-1|shop|2026-12-28T03:00:05+00:00|completed");
  // The stored text must be exactly what data_run_json gives, byte for byte, not just equal once
  // parsed.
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
  // The result has two layers: the outer one fails when the read itself fails, the inner one is
  // empty when no run has that id.
  EXPECT_EQ(read->value(), record);
  // Reading the run wrote nothing: the row is as it was stored, its iterations inside.
  EXPECT_EQ(sqlite3("SELECT record_json FROM collection_runs"), data_run_json(record));
  const auto absent = read_data_run(engine.storage, "run-2");
  // An id that was never stored is no error: the read succeeds and holds nothing.
  ASSERT_TRUE(absent) << absent.error().message;
  EXPECT_FALSE(absent->has_value());
}

TEST_F(DataRunStore, CancelledAndStoppedRunsKeepTheirStatus) {
  store(stored_run("cancelled", "shop", 1, DataRunStatus::Cancelled));
  store(stored_run("stopped", "shop", 2, DataRunStatus::Stopped));
  // The inner SELECT sorts before group_concat joins the ids, so the text does not depend on the
  // order in which the rows lie in the table.
  EXPECT_EQ(sqlite3("SELECT group_concat(id || '=' || status, ',') FROM (SELECT * FROM collection_runs ORDER BY id)"),
            "cancelled=cancelled,stopped=stopped");
  EXPECT_EQ(read_data_run(engine.storage, "cancelled").value()->summary.status, DataRunStatus::Cancelled);
  const auto listed = list_data_runs(engine.storage, "shop", 5).value();
  // Newest start first: the stopped run began at second 2, the cancelled one at second 1.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].status, DataRunStatus::Stopped);
  EXPECT_EQ(listed[1].status, DataRunStatus::Cancelled);
}

TEST_F(DataRunStore, SameRunIdReplacesItsRow) {
  store(stored_run("run-1", "shop", 1));
  // Both the start and the collection's name differ from the first version, so a row kept from it,
  // in the record or in the list line, would show.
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
  // Starts at 1 because "other-oldest" already holds second 0: with these 49 runs there are
  // exactly 50, and nothing is pruned yet.
  for (int i = 1; i < 50; ++i) store(stored_run(fmt::format("shop-{:02}", i), "shop", i));
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs"), "50");
  store(stored_run("shop-50", "shop", 50));
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs"), "50");
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs WHERE collection_id = 'other'"), "0");
  // Second 0 is gone and second 1 is now the oldest: one run too many removes one run, not more.
  EXPECT_EQ(sqlite3("SELECT MIN(started_at) FROM collection_runs"), "2026-12-28T03:00:01+00:00");
  // A run stored late that started before all of them is the one that goes.
  store(stored_run("late-but-oldest", "other", 0));
  // Age goes by `started_at`, not by the order of storing. The late run is inserted, is the oldest
  // of 51 and is pruned at once; store() still counts it as a success.
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs"), "50");
  EXPECT_FALSE(read_data_run(engine.storage, "late-but-oldest").value());
  EXPECT_TRUE(read_data_run(engine.storage, "shop-01").value());
}

TEST_F(DataRunStore, ListFiltersLimitsAndSkipsUnreadableLines) {
  store(stored_run("a-1", "a", 1));
  store(stored_run("b-2", "b", 2));
  store(stored_run("a-3", "a", 3));
  // A run whose collection id is the empty text. It shows that filtering by "" picks just such
  // runs, while no filter (nullopt) lists every collection.
  store(stored_run("empty-4", "", 4));
  store(stored_run("b-5", "b", 5));
  struct Case {
    std::optional<std::string> collection_id;
    std::uint32_t limit;
    std::vector<std::string> expected;
  };
  // A limit of 0 is read as 1, with and without a filter: it gives the newest run and not an empty
  // list. An unknown collection gives an empty list and no error.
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
  // The other kind of damage: the line above is valid JSON that lacks fields, this one is no
  // longer JSON at all. Both must drop out without failing the list.
  exec_sql("UPDATE collection_runs SET summary_json = summary_json || ' x' WHERE id = 'b-2'");
  EXPECT_EQ(listed_ids(std::nullopt, 10), (std::vector<std::string>{"b-5", "empty-4", "a-1"}));
  // The three newest rows are b-5, empty-4 and a-3. a-3 cannot be read, so two remain; a-1 is not
  // fetched to fill the place.
  EXPECT_EQ(listed_ids(std::nullopt, 3), (std::vector<std::string>{"b-5", "empty-4"}));
  // The whole record is read from `record_json`, which the damage to the list line did not touch.
  EXPECT_TRUE(read_data_run(engine.storage, "a-3").value());
}

TEST_F(DataRunStore, UnreadableRecordNamesTheFieldAndItsPlace) {
  store(stored_run("run-1", "shop", 1));
  exec_sql("UPDATE collection_runs SET record_json = replace(record_json, '\"rows_truncated\":false,', '')");
  const auto read = read_data_run(engine.storage, "run-1");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, CoreErrorKind::SerializationError);
  // The column number is left out of the comparison, as it moves with the length of the record's
  // text.
  EXPECT_TRUE(read.error().message.starts_with("missing field `rows_truncated` at line 1 column "))
      << read.error().message;
  // The reverse of the damaged list line: with only `record_json` broken, the run is still listed,
  // since the list reads `summary_json`.
  EXPECT_EQ(listed_ids(std::nullopt, 10), std::vector<std::string>{"run-1"});
}

//! A run of `count` iterations, each told apart by its label, its note and its cells.
DataRunRecord run_of_rows(const std::string& run_id, std::size_t count) {
  // Only the rows and `total_rows` follow `count`. The statistics and the progress keep the
  // two-row figures of stored_run, which does not matter to tests that compare a record with
  // itself.
  DataRunRecord r = stored_run(run_id, "shop", 7);
  // Copied before the rows are cleared; a reference would point into an emptied vector.
  const DataRunRow model = r.rows.at(0);
  r.rows.clear();
  for (std::size_t i = 0; i < count; ++i) {
    DataRunRow row = model;
    row.index = static_cast<std::uint32_t>(i);
    // The quotes and the accented letter have to be escaped or take several bytes in JSON, so a
    // page cut out of the stored text is tested on rows that are not plain.
    row.label = fmt::format("row {} \"\u00e9\"", i);
    // Runs through 200 to 206 and starts over: row 8 gets 200 + 8 % 7 = 201. Neighbouring rows
    // differ, so a page shifted by one is noticed.
    row.steps.at(0).status_code = static_cast<std::uint16_t>(200 + i % 7);
    // Every third row has a note with a line break in it, the others none, so both a present and
    // an absent note pass through the pages.
    if (i % 3 == 0) row.note = fmt::format("note {}\nsecond line", i);
    r.rows.push_back(row);
  }
  r.summary.total_rows = static_cast<std::uint32_t>(count);
  return r;
}

// What a page should hold, taken from rows in memory. An offset at or past the end gives nothing,
// and the end is cut to the size: of 10 rows, offset 8 and limit 5 give min(10, 13) = 10, so rows
// 8 and 9.
std::vector<DataRunRow> slice(const std::vector<DataRunRow>& rows, std::size_t offset, std::size_t limit) {
  if (offset >= rows.size()) return {};
  return {rows.begin() + static_cast<std::ptrdiff_t>(offset),
          rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), offset + limit))};
}

TEST_F(DataRunStore, PagesAreSlicesOfTheWholeRecordAndReadingThemWritesNothing) {
  // Seven rows more than one page can hold, so no single read returns the run and the last page is
  // a partial one.
  const std::size_t kept = kMaxDataRunRowsPage + 7;
  store(run_of_rows("paged", kept));
  const std::string stored_before = sqlite3("SELECT record_json FROM collection_runs WHERE id = 'paged'");
  const DataRunRecord whole = read_data_run(engine.storage, "paged").value().value();
  ASSERT_EQ(whole.rows.size(), kept);
  // The record as the first page should carry it: everything but the rows, which the page holds
  // beside it.
  DataRunRecord head = whole;
  head.rows.clear();

  struct Case {
    const char* name;
    std::uint32_t offset;
    std::uint32_t limit;
    std::size_t expected_rows;  // the page holds the whole record's rows from offset on, this many
  };
  // The limit is brought into the range 1 to kMaxDataRunRowsPage instead of being refused, and an
  // offset past the end is an empty page, not an error. 1u << 30 stands for an offset far larger
  // than any run.
  for (const auto& c : std::vector<Case>{
           {"the first page", 0, 40, 40},
           {"a middle page", 500, 250, 250},
           {"the last page, partial", kMaxDataRunRowsPage, 250, 7},
           {"one past the last row", static_cast<std::uint32_t>(kept), 10, 0},
           {"far past the end", 1u << 30, 10, 0},
           {"a limit of 0 reads one row", 3, 0, 1},
           {"a limit over the most reads the most", 2, 5000, kMaxDataRunRowsPage},
           {"the first page, over the most", 0, 100000, kMaxDataRunRowsPage},
       }) {
    SCOPED_TRACE(c.name);
    const auto page = read_data_run_rows(engine.storage, "paged", c.offset, c.limit);
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_TRUE(page->has_value());
    EXPECT_EQ((*page)->offset, c.offset);
    // The total is that of the whole run on every page, the empty ones included, so a reader can
    // tell that it has gone past the end.
    EXPECT_EQ((*page)->total, kept);
    EXPECT_EQ((*page)->rows.size(), c.expected_rows);
    EXPECT_EQ((*page)->rows, slice(whole.rows, c.offset, c.expected_rows));
    // Only the first page carries the rest of the record.
    if (c.offset == 0) {
      EXPECT_EQ((*page)->record, head);
    } else {
      EXPECT_FALSE((*page)->record);
    }
  }
  // Every page in turn gives the whole run back.
  std::vector<DataRunRow> paged;
  // The next offset is the number of rows so far, so a page that came back short would be
  // continued in the right place. The check for an empty page keeps the loop from going round for
  // ever.
  while (paged.size() < kept) {
    const auto page = read_data_run_rows(engine.storage, "paged", static_cast<std::uint32_t>(paged.size()), 300);
    ASSERT_TRUE(page && page->has_value());
    ASSERT_FALSE((*page)->rows.empty());
    paged.insert(paged.end(), (*page)->rows.begin(), (*page)->rows.end());
  }
  EXPECT_EQ(paged, whole.rows);
  EXPECT_EQ(sqlite3("SELECT record_json FROM collection_runs WHERE id = 'paged'"), stored_before);
  // As with the whole record, an unknown run is an empty result and not an error.
  EXPECT_FALSE(read_data_run_rows(engine.storage, "never-stored", 0, 10).value());
}

TEST_F(DataRunStore, RunOfNoRowsHasEmptyPages) {
  store(run_of_rows("empty", 0));
  // Offset 0 is already past the end here, yet it still brings the record without rows: that goes
  // by the offset being 0, not by there being rows.
  for (std::uint32_t offset : {0u, 1u}) {
    const auto page = read_data_run_rows(engine.storage, "empty", offset, 10).value().value();
    EXPECT_EQ(page.total, 0u);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_EQ(page.record.has_value(), offset == 0);
  }
  // With no rows to leave out, the record on the first page equals the whole run.
  EXPECT_EQ(read_data_run_rows(engine.storage, "empty", 0, 10).value()->record, run_of_rows("empty", 0));
}

TEST_F(DataRunStore, APageOfAnUnreadableRecordFailsAndNamesWhy) {
  store(run_of_rows("run-1", 3));
  // A row that lost a field fails its page only; the record without rows still reads.
  exec_sql("UPDATE collection_runs SET record_json = json_remove(record_json, '$.rows[1].duration_ms')");
  // Offset 1 and limit 1 ask for just the damaged row; the read from offset 2 below leaves it out
  // and succeeds. So only the rows of the page are turned into objects, not the whole run.
  const auto second = read_data_run_rows(engine.storage, "run-1", 1, 1);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, CoreErrorKind::SerializationError);
  EXPECT_TRUE(second.error().message.starts_with("missing field `duration_ms`")) << second.error().message;
  EXPECT_TRUE(read_data_run_rows(engine.storage, "run-1", 2, 5));
  // A text that is not JSON at all fails every page.
  exec_sql("UPDATE collection_runs SET record_json = '{\"rows\": [' ");
  const auto broken = read_data_run_rows(engine.storage, "run-1", 0, 5);
  ASSERT_FALSE(broken);
  // The kind tells the two failures apart: SerializationError for valid JSON that lacks a field,
  // StorageError for a text that is no JSON.
  EXPECT_EQ(broken.error().kind, CoreErrorKind::StorageError);
}

TEST_F(DataRunStore, DeleteAndClear) {
  store(stored_run("a-1", "a", 1));
  store(stored_run("b-2", "b", 2));
  store(stored_run("a-3", "a", 3));
  // The value says whether a row was there, so deleting the same run twice gives true and then
  // false, neither of them an error.
  EXPECT_EQ(delete_data_run(engine.storage, "a-1").value(), true);
  EXPECT_EQ(delete_data_run(engine.storage, "a-1").value(), false);
  // Returns how many runs were removed: a-1 is already deleted, so only a-3 is left to clear in
  // "a", and b-2 stays.
  EXPECT_EQ(clear_data_run_history(engine.storage, "a").value(), 1u);
  EXPECT_EQ(sqlite3("SELECT group_concat(id) FROM collection_runs"), "b-2");
  store(stored_run("c-4", "c", 4));
  // Without a collection everything goes: b-2 and the c-4 just stored. A second clear finds
  // nothing and returns 0.
  EXPECT_EQ(clear_data_run_history(engine.storage, std::nullopt).value(), 2u);
  EXPECT_EQ(clear_data_run_history(engine.storage, std::nullopt).value(), 0u);
  EXPECT_EQ(sqlite3("SELECT COUNT(*) FROM collection_runs"), "0");
}

}  // namespace
}  // namespace corvanite
