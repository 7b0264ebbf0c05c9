#include "tests/support/stored_history.h"

#include <chrono>

#include "core/storage/history.h"

namespace corvanite::testing {

std::string StoredHistoryFixture::newest(const std::string& column) {
  return query_text("SELECT " + column + " FROM history_entries ORDER BY rowid DESC LIMIT 1");
}

std::string StoredHistoryFixture::newest_body() {
  EXPECT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
  auto loaded = load_history_entry_body(storage(), newest("id"));
  EXPECT_TRUE(loaded) << loaded.error().message;
  return loaded ? loaded->body : std::string();
}

std::string StoredHistoryFixture::database_files() {
  return read_file_bytes(storage().db_path) + read_file_bytes(storage().db_path.string() + "-wal");
}

}  // namespace corvanite::testing
