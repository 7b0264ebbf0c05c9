/*
 * Gives tests a view of what a send left in storage: single columns through SQL, a body through
 * the history loader, and the raw bytes on disk. Tests of saved requests register a small YAML
 * collection first, then take its request as a tab.
 */
#include "tests/support/stored_history.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/history.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"

namespace corvanite::testing {

std::string StoredHistoryFixture::newest(const std::string& column) {
  // The highest rowid counts as newest. `column` becomes part of the SQL text, so an expression
  // works as well as a name.
  return query_text("SELECT " + column + " FROM history_entries ORDER BY rowid DESC LIMIT 1");
}

std::string StoredHistoryFixture::newest_body() {
  EXPECT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
  auto loaded = load_history_entry_body(storage(), newest("id"));
  EXPECT_TRUE(loaded) << loaded.error().message;
  return loaded ? loaded->body : std::string();
}

std::string StoredHistoryFixture::database_files() {
  // In write-ahead mode a commit can sit in the log alone until a checkpoint, so the main file by
  // itself could miss it.
  return read_file_bytes(storage().db_path) + read_file_bytes(storage().db_path.string() + "-wal");
}

void StoredHistoryFixture::add_saved_request() {
  const std::filesystem::path root = dir / "collections" / "col-words";
  write_file(root / "collection.yaml", "id: col-words\nname: Words\n");
  write_file(root / "saved.yaml", "id: req-saved\nname: Saved\nurl: 'http://127.0.0.1:9/'\nauth:\n  type: none\n");
  auto registered =
      register_collection(*engine.collections, "col-words", "ws-default", "Words", root, CollectionFormat::Yaml);
  ASSERT_TRUE(registered) << registered.error().message;
}

RequestTabState StoredHistoryFixture::saved_tab(std::string url) {
  auto saved = find_saved_request(*engine.collections, "req-saved");
  EXPECT_TRUE(saved);
  RequestTabState tab = saved ? saved_request_to_tab(*saved) : new_request_tab("req-saved", "Saved");
  tab.url = std::move(url);
  return tab;
}

}  // namespace corvanite::testing
