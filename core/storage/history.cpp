#include "core/storage/history.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include "core/models/request_tab.h"
#include "core/reader/record_table.h"
#include "core/storage/fts_query.h"
#include "core/storage/environments.h"
#include "core/storage/history_body_files.h"
#include "core/storage/kept_body_files.h"
#include "core/storage/history_index.h"
#include "core/storage/history_pruning.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/history_rank.h"
#include "core/util/sha256.h"
#include "core/util/time_format.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

constexpr const char* kEntryColumns =
    "id, workspace_id, method, url, status_code, duration_ms, request_headers_json, request_body, "
    "response_headers_json, response_snippet, offloaded_body_path, offloaded_size_bytes, offloaded_sha256, "
    "created_at";

std::optional<std::string> optional_text(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getString();
}

//! Maps a row of the fourteen entry columns (in kEntryColumns order, starting at `first`).
HistoryEntryRecord read_history_row(SQLite::Statement& row, int first = 0) {
  HistoryEntryRecord entry;
  entry.id = row.getColumn(first + 0).getString();
  entry.workspace_id = row.getColumn(first + 1).getString();
  entry.method = parse_http_method(row.getColumn(first + 2).getString());
  entry.url = row.getColumn(first + 3).getString();
  entry.status_code = static_cast<std::uint16_t>(row.getColumn(first + 4).getInt64());
  entry.duration_ms = static_cast<std::uint32_t>(row.getColumn(first + 5).getInt64());
  entry.request_headers = parse_key_value_rows(row.getColumn(first + 6).getString()).value_or(std::vector<KeyValueRow>{});
  entry.request_body = row.getColumn(first + 7).getString();
  entry.response_headers = parse_key_value_rows(row.getColumn(first + 8).getString()).value_or(std::vector<KeyValueRow>{});
  entry.response_snippet = row.getColumn(first + 9).getString();
  entry.offloaded_body_path = optional_text(row.getColumn(first + 10));
  entry.is_offloaded = entry.offloaded_body_path.has_value();
  entry.offloaded_size_bytes = static_cast<std::uint32_t>(row.getColumn(first + 11).getInt64());
  entry.offloaded_sha256 = optional_text(row.getColumn(first + 12));
  entry.created_at = row.getColumn(first + 13).getString();
  return entry;
}

//! The entry as recorded, before its body is placed.
HistoryEntryRecord new_entry(const HistoryInsert& input) {
  HistoryEntryRecord entry;
  entry.id = input.id.empty() ? thread_uuid_v4() : input.id;
  entry.workspace_id = std::string(kDefaultWorkspaceId);
  entry.method = input.method;
  entry.url = input.url;
  entry.status_code = input.status_code;
  entry.duration_ms = input.duration_ms;
  entry.request_headers = input.request_headers;
  entry.request_body = input.request_body;
  entry.response_headers = input.response_headers;
  entry.created_at = input.created_at.empty() ? now_rfc3339_utc() : input.created_at;
  entry.offloaded_size_bytes = static_cast<std::uint32_t>(input.response_body.size());
  return entry;
}

//! Places the body: in the row, or (over the threshold, or not UTF-8 text) named by its
//! digest, with its text in the row: the whole of it within the threshold, else its first
//! bytes. Returns the body file's path, or an empty one.
std::filesystem::path place_body(const Storage& storage, const HistoryInsert& input, HistoryEntryRecord& entry) {
  if (!history_body_goes_to_file(input.response_body)) {
    entry.response_snippet = utf8_lossy(input.response_body);
    return {};
  }
  entry.offloaded_sha256 = input.response_body_sha256 ? *input.response_body_sha256 : sha256_hex(input.response_body);
  const std::filesystem::path file = body_file_path(storage.responses_dir, *entry.offloaded_sha256);
  // A body within the row's size that went to a file for its bytes (not UTF-8) keeps its
  // whole text, as a UTF-8 one of its size does; a larger one its first bytes.
  const bool within_row_size = input.response_body.size() <= kHistoryOffloadThreshold;
  entry.response_snippet =
      utf8_lossy(within_row_size ? input.response_body : input.response_body.substr(0, kHistorySnippetBytes));
  entry.offloaded_body_path = utf8_lossy(file.string());
  entry.is_offloaded = true;
  return file;
}

//! Writes the body file under a temporary name and gives it its name.
Status write_body_file(const std::filesystem::path& dir, const std::filesystem::path& file, std::string_view body) {
  const auto partial = CORV_TRY(write_partial_body_file(dir, body, file));
  return rename_body_file(partial, file);
}

//! Inserts the entry's row under the held lock; StorageError with SQLite's text.
Status insert_row(const DbGuard& guard, const HistoryEntryRecord& entry, std::size_t body_size) {
  // Written straight from the rows' field table, without building a document first.
  const std::string request_headers_json = reader::to_json_text(entry.request_headers);
  const std::string response_headers_json = reader::to_json_text(entry.response_headers);
  try {
    // Every recorded send runs it: prepared once (with the full-text triggers it fires). A
    // row whose id is there already was written by an earlier try: it is not added twice.
    static const std::string kInsertSql = fmt::format(
        "INSERT INTO history_entries ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
        "ON CONFLICT(id) DO NOTHING",
        kEntryColumns);
    KeptStatement kept = guard.kept_statement(kInsertSql);
    SQLite::Statement& insert = *kept;
    insert.bind(1, entry.id);
    insert.bind(2, entry.workspace_id);
    insert.bind(3, std::string(kHttpMethodNames[static_cast<std::size_t>(entry.method)]));
    insert.bind(4, entry.url);
    insert.bind(5, static_cast<int>(entry.status_code));
    insert.bind(6, static_cast<std::int64_t>(entry.duration_ms));
    insert.bind(7, request_headers_json);
    insert.bind(8, entry.request_body);
    insert.bind(9, response_headers_json);
    insert.bind(10, entry.response_snippet);
    if (entry.offloaded_body_path) insert.bind(11, *entry.offloaded_body_path);
    else insert.bind(11);
    insert.bind(12, static_cast<std::int64_t>(body_size));
    if (entry.offloaded_sha256) insert.bind(13, *entry.offloaded_sha256);
    else insert.bind(13);
    insert.bind(14, entry.created_at);
    insert.exec();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

//! Pruning after an insert, under the held lock: best effort, the entry is recorded
//! whatever happens here. Returns the body files that pruning left unnamed.
std::vector<std::string> prune_after_insert(SQLite::Database& db) {
  try {
    return unreferenced_body_files(db, prune_history(db));
  } catch (const std::exception&) {
    return {};
  }
}

//! The deferred pruning (unless someone else has run it already) and the index step, in
//! one transaction, under the lock: each transaction that touches the full-text index
//! writes a new segment into each of its indexes and merges older ones, so the index
//! rows that a pruning deletes and the ones the step adds go in one. (The marks are
//! taken off first: a send recorded meanwhile schedules the next step.) Then the body
//! files the pruning left unnamed go.
void run_upkeep_step(const Storage& storage) {
  HistoryUpkeep* upkeep = storage.history_upkeep.get();
  if (upkeep == nullptr) return;
  std::vector<std::string> pruned_paths;
  {
    // On the lane: a held database fails the step at once, which the next step makes up.
    const NoBusyWait at_once;
    auto guard = lock_db(storage);
    if (!guard) return;
    const bool prune = upkeep->prune_scheduled.exchange(false);
    if (!prune && !upkeep->index_pending.load()) return;
    try {
      WriteTransaction transaction(*guard);
      if (prune) pruned_paths = prune_after_insert(guard->db());
      index_history_if_pending(upkeep, *guard);
      transaction.commit();
    } catch (const std::exception&) {
      // Nothing of it is kept: the rows wait for the next step, the pruning for the next
      // send that finds the history over its bounds.
      upkeep->index_pending.store(true);
      pruned_paths.clear();
    }
  }
  if (!pruned_paths.empty()) sweep_offloaded_files(storage, std::move(pruned_paths));
}

//! The deferred pruning, unless someone else has run it already (with the index step).
void run_scheduled_prune(const Storage& storage) {
  if (!storage.history_upkeep || !storage.history_upkeep->prune_scheduled.load()) return;
  run_upkeep_step(storage);
}

//! Deletes one entry by id (a row whose body file could not be written).
void delete_entry_row(const Storage& storage, const std::string& id) {
  auto guard = lock_db(storage);
  if (!guard) return;
  try {
    SQLite::Statement remove(guard->db(), "DELETE FROM history_entries WHERE id = ?1");
    remove.bind(1, id);
    remove.exec();
  } catch (const std::exception&) {
  }
}

//! The job that writes a body file after its row: nothing when the file is there already
//! (it is complete, and its name says its content); otherwise the bytes under a
//! temporary name, renamed under the database lock while a row still names the file (a
//! removal of the last entry meanwhile takes the file with it). A failure deletes the row.
void write_body_after_row(const Storage& storage, const std::string& entry_id, const std::filesystem::path& file,
                          std::string_view body) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return;
  auto partial = write_partial_body_file(storage.responses_dir, body, file);
  if (!partial) {
    delete_entry_row(storage, entry_id);
    return;
  }
  bool renamed = false;
  {
    auto guard = lock_db(storage);
    if (guard) {
      try {
        const bool still_named = unreferenced_body_files(guard->db(), {file.string()}).empty();
        if (still_named) renamed = rename_body_file(*partial, file).has_value();
      } catch (const std::exception&) {
      }
    }
  }
  if (!renamed) {
    std::filesystem::remove(*partial, ec);
    if (!std::filesystem::exists(file, ec)) delete_entry_row(storage, entry_id);
  }
}

//! Removes the files of `paths` that no waiting or kept write names (`names`; every one
//! without it).
void remove_unnamed_body_files(const std::shared_ptr<BodyFileNames>& names, const std::vector<std::string>& paths) {
  if (names) {
    names->remove_unnamed(paths);
    return;
  }
  for (const auto& path : paths) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

CoreError entry_not_found(std::string_view id) {
  return CoreError{CoreErrorKind::NotFound, fmt::format("History entry '{}' not found", id)};
}

std::string read_whole_file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return {};
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) error = "read error";
  return bytes;
}

}  // namespace

const reader::RecordSpec<HistoryEntryRecord>& describe_record(reader::tag<HistoryEntryRecord>) {
  static constexpr std::array kFields{
      CORV_FIELD(HistoryEntryRecord, id, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, workspace_id, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, method, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, url, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, status_code, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, duration_ms, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, request_headers, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, request_body, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, response_headers, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, response_snippet, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, is_offloaded, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, offloaded_body_path, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, offloaded_size_bytes, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, offloaded_sha256, reader::Presence::Required),
      CORV_FIELD(HistoryEntryRecord, created_at, reader::Presence::Required),
  };
  static constexpr reader::RecordSpec<HistoryEntryRecord> kSpec{
      "HistoryEntryRecord", kFields,
      "History execution entry stored in SQLite (`history_entries` + `history_fts`), with >256 KB offload."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(HistoryEntryRecord)

const reader::RecordSpec<HistorySearchResult>& describe_record(reader::tag<HistorySearchResult>) {
  static constexpr std::array kFields{
      CORV_FIELD(HistorySearchResult, entries, reader::Presence::Required),
      CORV_FIELD(HistorySearchResult, total_indexed, reader::Presence::Required),
      CORV_FIELD(HistorySearchResult, elapsed_us, reader::Presence::Required),
  };
  static constexpr reader::RecordSpec<HistorySearchResult> kSpec{
      "HistorySearchResult", kFields,
      "Result of an `FTS5` search over `history_fts` including query latency in microseconds."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(HistorySearchResult)

Result<HistoryEntryRecord> insert_history_entry(const Storage& storage, const HistoryInsert& input) {
  HistoryEntryRecord entry = new_entry(input);
  // The body file is written before the database lock is taken.
  const std::filesystem::path body_file = place_body(storage, input, entry);
  std::error_code ec;
  if (!body_file.empty() && !std::filesystem::exists(body_file, ec)) {
    CORV_TRY(write_body_file(storage.responses_dir, body_file, input.response_body));
  }
  std::vector<std::string> pruned_paths;
  {
    auto guard = CORV_TRY(lock_db(storage));
    auto& db = guard.db();
    // The row and its pruning in one transaction (one commit); a failed pruning is rolled
    // back on its own and the row stays.
    try {
      WriteTransaction transaction(guard);
      CORV_TRY(insert_row(guard, entry, input.response_body.size()));
      // The row is indexed in its own commit here: this insert is for callers that want
      // the entry settled when it returns (a failed index step is left to the next run).
      try {
        (void)index_unindexed_history_rows(guard);
      } catch (const std::exception&) {
        if (storage.history_upkeep) storage.history_upkeep->index_pending.store(true);
      }
      // A sweep of an older entry with the same body may have removed the shared file
      // between the look above and this row; write it again, now that the row names it.
      if (!body_file.empty() && !std::filesystem::exists(body_file, ec)) {
        (void)write_body_file(storage.responses_dir, body_file, input.response_body);
      }
      pruned_paths = prune_after_insert(db);
      transaction.commit();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  if (!pruned_paths.empty()) sweep_offloaded_files(storage, std::move(pruned_paths));
  return entry;
}

Result<HistoryEntryRecord> insert_history_entry_now_finish_later(const Storage& storage, const HistoryInsert& input,
                                                                 const HistoryLaterWork& later) {
  const auto& upkeep = storage.history_upkeep;
  const bool offloaded = history_body_goes_to_file(input.response_body);
  if (!upkeep || !later.run || !later.run_after || (offloaded && !input.response_body_owner)) {
    return insert_history_entry(storage, input);
  }
  HistoryEntryRecord entry = new_entry(input);
  const std::filesystem::path body_file = place_body(storage, input, entry);
  // The write is in progress before the row can be seen, and ends once the file has its
  // name (or will not get it).
  std::optional<PendingBodyFile> pending;
  if (offloaded) {
    pending.emplace(std::shared_ptr<PendingBodyFiles>(upkeep, &upkeep->body_files), body_file.string(),
                    input.response_body_owner);
  }
  bool over_bounds = false;
  {
    auto guard = CORV_TRY(lock_db(storage));
    // The row and the look at the tallies in one transaction: one read of the log's
    // index and one take of its locks, where each statement on its own would take them.
    try {
      WriteTransaction transaction(guard);
      CORV_TRY(insert_row(guard, entry, input.response_body.size()));
      // A pruning already scheduled takes its mark off under this lock, so it has not run
      // yet and will see this row: the bounds need no look of their own.
      if (!upkeep->prune_scheduled.load()) {
        try {
          over_bounds = history_over_bounds(guard);
        } catch (const std::exception&) {
          over_bounds = true;  // pruning will look for itself
        }
      }
      transaction.commit();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
    // Marked under the lock, so that a search (which takes it) sees the mark with the row.
    upkeep->index_pending.store(true);
  }
  // The row is in the full-text index shortly after the reply, with every row recorded
  // meanwhile, on the upkeep's own lane.
  schedule_history_index_step(storage, run_upkeep_step);
  if (over_bounds && !upkeep->prune_scheduled.exchange(true)) {
    later.run_after(kDeferredPruneDelay, [storage] { run_scheduled_prune(storage); });
  }
  if (offloaded) {
    later.run([storage, id = entry.id, body_file, body = input.response_body_owner, view = input.response_body,
               pending = std::move(*pending)]() { write_body_after_row(storage, id, body_file, view); });
  }
  return entry;
}

bool finish_history_upkeep(const Storage& storage, std::chrono::milliseconds limit) {
  if (!storage.history_upkeep) return true;
  const bool written = storage.history_upkeep->body_files.wait_for_all(limit);
  run_scheduled_prune(storage);
  index_history_if_pending(storage);
  return written;
}

Result<HistoryEntryBody> load_history_entry_body(const Storage& storage, std::string_view entry_id) {
  HistoryEntryBody loaded;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      SQLite::Statement query(guard.db(), fmt::format("SELECT {} FROM history_entries WHERE id = ?1", kEntryColumns));
      query.bind(1, std::string(entry_id));
      if (!query.executeStep()) return std::unexpected(entry_not_found(entry_id));
      loaded.entry = read_history_row(query);
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  const auto& path = loaded.entry.offloaded_body_path;
  if (!path) {
    loaded.body = loaded.entry.response_snippet;
    return loaded;
  }
  // A file still being written: the bytes it is written from.
  if (storage.history_upkeep) {
    if (auto writing = storage.history_upkeep->body_files.body_being_written(*path)) {
      loaded.body = *writing;
      return loaded;
    }
  }
  std::string error;
  loaded.body = read_whole_file(*path, error);
  if (!error.empty()) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Failed to read offloaded response file '{}': {}", *path, error));
  }
  if (const auto& expected = loaded.entry.offloaded_sha256) {
    const std::string actual = sha256_hex(loaded.body);
    if (actual != *expected) {
      return make_error(CoreErrorKind::StorageError,
                        fmt::format("SHA-256 integrity mismatch for offloaded response '{}': expected {}, got {}",
                                    *path, *expected, actual));
    }
  }
  return loaded;
}

Result<HistorySearchResult> search_history(const Storage& storage, std::string_view query, std::uint32_t limit) {
  const auto started = std::chrono::steady_clock::now();
  const std::int64_t effective = limit == 0 ? 1 : std::min<std::uint32_t>(limit, 500);
  HistorySearchResult result;
  // A search only reads, which the log lets it do while another program holds the
  // database; its one write, the index step, gives up at once then rather than wait out
  // the busy timeout under the connection's lock (with every reader and send behind it).
  const NoBusyWait at_once;
  auto guard = CORV_TRY(lock_db(storage));
  auto& db = guard.db();
  // What is committed is searchable: rows the index lacks (the index step has not reached
  // them yet, or another connection wrote them) are indexed first, or, when the index
  // cannot be written, matched apart from it.
  bool index_has_every_row = true;
  try {
    (void)index_unindexed_history_rows(guard);
  } catch (const std::exception&) {
    index_has_every_row = false;
  }
  try {
    result.total_indexed = static_cast<std::uint32_t>(db.execAndGet("SELECT COUNT(*) FROM history_entries;").getInt64());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  const std::string fts = build_fts_query(query);
  try {
    if (fts.empty()) {
      SQLite::Statement statement(
          db, fmt::format("SELECT {} FROM history_entries ORDER BY rowid DESC LIMIT ?1", kEntryColumns));
      statement.bind(1, effective);
      while (statement.executeStep()) result.entries.push_back(read_history_row(statement));
    } else {
      // The rows the index lacks come first, best first among themselves (they are the
      // newest, and their rank is not comparable with the index's), then the index's.
      std::vector<std::int64_t> best;
      if (!index_has_every_row) {
        try {
          best = match_unindexed_history_rows(guard, fts, effective);
        } catch (const std::exception&) {
          // The search reads the index as it is.
        }
      }
      // The best matches are picked on the index alone (bm25 with its default weights, ties
      // in insertion order); only they are read from their rows, best first.
      if (static_cast<std::int64_t>(best.size()) < effective) {
        const auto indexed =
            CORV_TRY(best_history_matches(db.getHandle(), fts, effective - static_cast<std::int64_t>(best.size())));
        best.insert(best.end(), indexed.begin(), indexed.end());
      }
      SQLite::Statement statement(db, fmt::format("SELECT {} FROM history_entries WHERE rowid = ?1", kEntryColumns));
      for (const std::int64_t rowid : best) {
        statement.bind(1, rowid);
        if (statement.executeStep()) result.entries.push_back(read_history_row(statement));
        statement.reset();
      }
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  result.elapsed_us = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
  return result;
}

Result<bool> delete_history_entry(const Storage& storage, std::string_view entry_id) {
  auto guard = CORV_TRY(lock_db(storage));
  auto& db = guard.db();
  try {
    SQLite::Statement query(db, "SELECT offloaded_body_path FROM history_entries WHERE id = ?1");
    query.bind(1, std::string(entry_id));
    const bool existed = query.executeStep();
    std::optional<std::string> path = existed ? optional_text(query.getColumn(0)) : std::nullopt;
    SQLite::Statement remove(db, "DELETE FROM history_entries WHERE id = ?1");
    remove.bind(1, std::string(entry_id));
    remove.exec();
    if (path) {
      // Removed while the lock is held, so no insert of the same body can interleave.
      remove_unnamed_body_files(storage.history_upkeep ? storage.history_upkeep->body_file_names : nullptr,
                                unreferenced_body_files(db, {*path}));
    }
    return existed;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<std::uint32_t> clear_history_entries(const Storage& storage) {
  std::vector<std::string> paths;
  std::uint32_t removed = 0;
  {
    auto guard = CORV_TRY(lock_db(storage));
    auto& db = guard.db();
    try {
      WriteTransaction transaction(db);
      SQLite::Statement files(db,
                              "SELECT offloaded_body_path FROM history_entries "
                              "WHERE workspace_id = ?1 AND offloaded_body_path IS NOT NULL");
      files.bind(1, std::string(kDefaultWorkspaceId));
      while (files.executeStep()) paths.push_back(files.getColumn(0).getString());
      SQLite::Statement remove(db, "DELETE FROM history_entries WHERE workspace_id = ?1");
      remove.bind(1, std::string(kDefaultWorkspaceId));
      removed = static_cast<std::uint32_t>(remove.exec());
      transaction.commit();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  if (!paths.empty()) sweep_offloaded_files(storage, std::move(paths));
  return removed;
}

void sweep_offloaded_files(const Storage& storage, std::vector<std::string> paths) {
  if (paths.empty() || !storage.db) return;
  // Each file is checked and removed under the lock: an entry recorded meanwhile with the
  // same body keeps its file.
  // A file that a write waiting for the database (or kept aside for the next start) names
  // stays too, though no row names it yet.
  auto sweep = [db = storage.db, names = storage.history_upkeep ? storage.history_upkeep->body_file_names : nullptr,
                paths = std::move(paths)]() mutable {
    auto guard = lock_db(db);
    if (!guard) return;
    try {
      remove_unnamed_body_files(names, unreferenced_body_files(guard->db(), std::move(paths)));
    } catch (const std::exception&) {
    }
  };
  // On the upkeep's lane, which runs what is queued before it goes: the sweep holds the
  // connection until it is done, and the storage's last holder waits for it.
  if (storage.history_upkeep) storage.history_upkeep->lane.post(std::move(sweep));
  else sweep();
}

}  // namespace corvanite
