#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/storage/fts_query.h"
#include "core/storage/history.h"
#include "core/storage/history_index.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

// The search's relevance order is checked against SQLite's own bm25 over the same
// rows: the same entries in the same order, ties included.
struct HistoryRank : testing::EngineFixture {
  void SetUp() override { exec_sql("DELETE FROM history_entries"); }

  //! Rows of many lengths and word counts: ties among equal rows, and rows that repeat
  //! the searched words a different number of times.
  static std::string row_sql(int i) {
    const char* words[] = {"customer", "Custom", "café", "orders", "users", "cursor", "GET", "status"};
    std::string snippet;
    for (int w = 0; w < (i * 7) % 11; ++w) snippet += std::string(words[(i + w * 3) % 8]) + " ";
    snippet += std::to_string(i % 97);
    const std::string url = fmt::format("https://api{}.example.com/{}{}", i % 5, (i % 3 == 0) ? "v1/users/" : "",
                                        std::string(static_cast<std::size_t>(i % 4), 'x') + std::to_string(i));
    return fmt::format(
        "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, "
        "response_headers_json, response_snippet, created_at) VALUES "
        "('r{0}', 'ws-default', '{1}', '{2}', {3}, 1, '[]', '{4}', 't')",
        i, (i % 4 == 0) ? "GET" : "POST", url, (i % 13 == 0) ? 404 : 200, snippet);
  }

  void add_rows(int first, int count) {
    for (int i = first; i < first + count; ++i) exec_sql(row_sql(i));
  }

  std::vector<std::string> by_bm25(const std::string& typed, int limit) {
    std::vector<std::string> ids;
    auto guard = lock_db(storage()).value();
    (void)index_unindexed_history_rows(guard.db());  // the rows added by plain inserts
    SQLite::Statement query(guard.db(),
                            "SELECT h.id FROM (SELECT rowid AS hit, bm25(history_fts) AS score FROM history_fts "
                            "WHERE history_fts MATCH ?1 ORDER BY score LIMIT ?2) "
                            "JOIN history_entries h ON h.rowid = hit ORDER BY score");
    query.bind(1, build_fts_query(typed));
    query.bind(2, limit);
    while (query.executeStep()) ids.push_back(query.getColumn(0).getString());
    return ids;
  }

  std::vector<std::string> searched(const std::string& typed, std::uint32_t limit) {
    std::vector<std::string> ids;
    const auto result = search_history(storage(), typed, limit).value();
    for (const auto& entry : result.entries) ids.push_back(entry.id);
    return ids;
  }

  long long rows_scored_differently(const std::string& typed) {
    auto guard = lock_db(storage()).value();
    (void)index_unindexed_history_rows(guard.db());
    SQLite::Statement query(guard.db(),
                            "SELECT count(*) FROM history_fts WHERE history_fts MATCH ?1 "
                            "AND history_rank(history_fts) IS NOT bm25(history_fts)");
    query.bind(1, build_fts_query(typed));
    query.executeStep();
    return query.getColumn(0).getInt64();
  }

  void expect_same_as_bm25(const std::string& when) {
    // Broad queries (every row, or most) read the rows' sizes in one pass; narrow ones
    // look rows up one by one while that copy is stale.
    // A word typed twice is two phrases; one with an underscore is a phrase of two words.
    const char* queries[] = {"42", "custom", "cu", "c", "GET", "https", "GET users", "customer orders", "cafe",
                             "9", "4", "api3", "404", "xx1", "zzz", "users 9 status", "customer", "custome",
                             "users users", "v1_users", "GET zzz", "status customer 4"};
    for (const char* typed : queries) {
      for (int limit : {1, 7, 50, 500}) {
        EXPECT_EQ(searched(typed, static_cast<std::uint32_t>(limit)), by_bm25(typed, limit))
            << when << ": " << typed << " limit " << limit;
      }
      EXPECT_EQ(rows_scored_differently(typed), 0) << when << ": " << typed;
    }
  }
};

TEST_F(HistoryRank, OrderEqualsBm25AcrossWritesBetweenSearches) {
  add_rows(0, 1200);
  expect_same_as_bm25("fresh");
  expect_same_as_bm25("unchanged");
  // The newest row's rowid is given again to the next insert, with another length.
  exec_sql("DELETE FROM history_entries WHERE rowid = (SELECT max(rowid) FROM history_entries)");
  add_rows(5000, 1);
  expect_same_as_bm25("after a rowid was reused");
  add_rows(1200, 40);
  expect_same_as_bm25("after inserts");
  exec_sql("DELETE FROM history_entries WHERE rowid % 9 = 0");
  expect_same_as_bm25("after deletes");
  exec_sql("DELETE FROM history_entries WHERE rowid > 20");
  expect_same_as_bm25("after most rows went");
}

// The rows' sizes follow this connection's writes row by row; these are the writes that
// the copy cannot follow that way and must be read again for. Each gives the newest rowid
// to a row of another length, and leaves the number of rows as it was.
TEST_F(HistoryRank, OrderEqualsBm25AfterWritesTheCopyCannotFollow) {
  constexpr const char* kDropNewest =
      "DELETE FROM history_entries WHERE rowid = (SELECT max(rowid) FROM history_entries)";
  add_rows(0, 600);  // the newest row has two words, row 5003 ten
  expect_same_as_bm25("fresh");
  // A transaction that a search reads inside, then rolls back. (One transaction over
  // several takers of the lock is a commit group: a guard otherwise rolls back what its
  // holder left open.)
  {
    const auto group = CommitGroup::open(storage().db).value();
    ASSERT_NE(group, nullptr);
    exec_sql(kDropNewest);
    add_rows(5003, 1);
    EXPECT_EQ(searched("custom", 500), by_bm25("custom", 500)) << "inside the transaction";
    exec_sql("ROLLBACK");
    EXPECT_FALSE(group->commit().has_value());  // nothing left to commit
  }
  expect_same_as_bm25("after a rollback");
  // Another connection's writes.
  {
    SQLite::Database other(storage().db_path.string(), SQLite::OPEN_READWRITE);
    other.exec(kDropNewest);
    other.exec(row_sql(5003));
  }
  expect_same_as_bm25("after another connection wrote");
  // More rows at once than are worth reading one by one.
  {
    const auto group = CommitGroup::open(storage().db).value();
    ASSERT_NE(group, nullptr);
    add_rows(6000, 4500);
    ASSERT_TRUE(group->commit().has_value());
  }
  expect_same_as_bm25("after many inserts");
}

}  // namespace
}  // namespace corvanite
