#include "core/storage/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/core.h>

#include "core/models/request_tab.h"
#include "core/reader/record_table.h"
#include "core/storage/fts_query.h"
#include "core/storage/environments.h"
#include "core/storage/history_rank.h"
#include "core/util/json_text.h"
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

//! Writes the body privately (0600), replacing any earlier content; 0 or the errno.
int write_private_file(const std::filesystem::path& path, std::string_view body) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  std::size_t written = 0;
  while (written < body.size()) {
    ssize_t n = ::write(fd, body.data() + written, body.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return errno;
  return 0;
}

Status body_file_failure(const std::filesystem::path& path, int error) {
  return make_error(CoreErrorKind::StorageError, fmt::format("Failed to write offloaded response payload '{}': {}",
                                                             path.string(), std::strerror(error)));
}

Status write_body_file(const std::filesystem::path& path, std::string_view body) {
  if (const int error = write_private_file(path, body); error != 0) return body_file_failure(path, error);
  return {};
}

//! A body file and its name: the SHA-256 (`known_sha`, or else computed on a thread of
//! its own while the file is written) names the file, which is written under a temporary
//! name in `dir` and then renamed to "<sha256>.bin" (so the file is never seen
//! half-written under its name). Returns the hash, or the failure naming the file's final
//! path.
Result<std::string> write_offloaded_body(const std::filesystem::path& dir, std::string_view body,
                                         const std::optional<std::string>& known_sha) {
  std::string sha;
  std::optional<std::thread> hasher;
  if (known_sha) {
    sha = *known_sha;
  } else {
    try {
      hasher.emplace([&sha, body] { sha = sha256_hex(body); });
    } catch (const std::exception&) {
      sha = sha256_hex(body);  // no thread to be had: one after the other
    }
  }
  const std::filesystem::path partial = dir / (uuid_v4() + ".partial");
  int error = write_private_file(partial, body);
  if (hasher) hasher->join();
  const std::filesystem::path path = dir / (sha + ".bin");
  if (error == 0 && ::rename(partial.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return std::unexpected(body_file_failure(path, error).error());
  }
  return sha;
}

//! Of `paths`, those that no history row names (checked under the caller's lock).
std::vector<std::string> unreferenced(SQLite::Database& db, std::vector<std::string> paths) {
  std::set<std::string> still_named;
  SQLite::Statement named(db, "SELECT DISTINCT offloaded_body_path FROM history_entries WHERE offloaded_body_path IS NOT NULL");
  while (named.executeStep()) still_named.insert(named.getColumn(0).getString());
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::erase_if(paths, [&](const std::string& p) { return still_named.contains(p); });
  return paths;
}

struct Pruned {
  std::int64_t rowid;
  std::optional<std::string> path;
};

//! Count rule and offload budget; returns the paths of deleted rows. Throws on a failure,
//! after rolling back.
std::vector<std::string> prune_history(SQLite::Database& db) {
  std::map<std::int64_t, std::optional<std::string>> collected;
  {
    SQLite::Statement beyond(db,
                             "SELECT rowid, offloaded_body_path FROM history_entries WHERE workspace_id = ?1 "
                             "ORDER BY rowid DESC LIMIT -1 OFFSET ?2");
    beyond.bind(1, std::string(kDefaultWorkspaceId));
    beyond.bind(2, kHistoryEntriesKept);
    while (beyond.executeStep()) collected[beyond.getColumn(0).getInt64()] = optional_text(beyond.getColumn(1));
  }
  {
    SQLite::Statement offloaded(db,
                                "SELECT rowid, offloaded_body_path, offloaded_size_bytes FROM history_entries "
                                "WHERE offloaded_body_path IS NOT NULL ORDER BY rowid DESC");
    std::uint64_t total = 0;
    bool newest = true;
    while (offloaded.executeStep()) {
      const std::int64_t size = offloaded.getColumn(2).getInt64();
      const std::uint64_t add = size > 0 ? static_cast<std::uint64_t>(size) : 0;
      total = add > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + add;
      // The newest offloaded body always stays, however large; older ones go once the
      // running total with them is over the budget.
      if (!newest && total > kHistoryOffloadBudget) {
        collected[offloaded.getColumn(0).getInt64()] = offloaded.getColumn(1).getString();
      }
      newest = false;
    }
  }
  if (collected.empty()) return {};
  SQLite::Transaction transaction(db);
  SQLite::Statement remove(db, "DELETE FROM history_entries WHERE rowid = ?1");
  std::vector<std::string> paths;
  for (const auto& [rowid, path] : collected) {
    remove.bind(1, rowid);
    remove.exec();
    remove.reset();
    if (path) paths.push_back(*path);
  }
  transaction.commit();
  return paths;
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
      reader::field<&HistoryEntryRecord::id>("id", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::workspace_id>("workspace_id", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::method>("method", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::url>("url", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::status_code>("status_code", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::duration_ms>("duration_ms", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::request_headers>("request_headers", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::request_body>("request_body", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::response_headers>("response_headers", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::response_snippet>("response_snippet", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::is_offloaded>("is_offloaded", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::offloaded_body_path>("offloaded_body_path", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::offloaded_size_bytes>("offloaded_size_bytes", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::offloaded_sha256>("offloaded_sha256", reader::Presence::Required),
      reader::field<&HistoryEntryRecord::created_at>("created_at", reader::Presence::Required),
  };
  static constexpr reader::RecordSpec<HistoryEntryRecord> kSpec{
      "HistoryEntryRecord", kFields,
      "History execution entry stored in SQLite (`history_entries` + `history_fts`), with >256 KB offload."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(HistoryEntryRecord)

const reader::RecordSpec<HistorySearchResult>& describe_record(reader::tag<HistorySearchResult>) {
  static constexpr std::array kFields{
      reader::field<&HistorySearchResult::entries>("entries", reader::Presence::Required),
      reader::field<&HistorySearchResult::total_indexed>("total_indexed", reader::Presence::Required),
      reader::field<&HistorySearchResult::elapsed_us>("elapsed_us", reader::Presence::Required),
  };
  static constexpr reader::RecordSpec<HistorySearchResult> kSpec{
      "HistorySearchResult", kFields,
      "Result of an `FTS5` search over `history_fts` including query latency in microseconds."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(HistorySearchResult)

Result<HistoryEntryRecord> insert_history_entry(const Storage& storage, const HistoryInsert& input) {
  HistoryEntryRecord entry;
  entry.id = uuid_v4();
  entry.workspace_id = std::string(kDefaultWorkspaceId);
  entry.method = input.method;
  entry.url = input.url;
  entry.status_code = input.status_code;
  entry.duration_ms = input.duration_ms;
  entry.request_headers = input.request_headers;
  entry.request_body = input.request_body;
  entry.response_headers = input.response_headers;
  entry.created_at = now_rfc3339_utc();
  entry.offloaded_size_bytes = static_cast<std::uint32_t>(input.response_body.size());

  // The body file is written before the database lock is taken.
  std::filesystem::path body_file;
  if (input.response_body.size() > kHistoryOffloadThreshold) {
    entry.offloaded_sha256 =
        CORV_TRY(write_offloaded_body(storage.responses_dir, input.response_body, input.response_body_sha256));
    body_file = storage.responses_dir / (*entry.offloaded_sha256 + ".bin");
    entry.response_snippet = utf8_lossy(input.response_body.substr(0, kHistorySnippetBytes));
    entry.offloaded_body_path = utf8_lossy(body_file.string());
    entry.is_offloaded = true;
  } else {
    entry.response_snippet = utf8_lossy(input.response_body);
  }
  const std::string request_headers_json = dump_compact(reader::to_json(entry.request_headers));
  const std::string response_headers_json = dump_compact(reader::to_json(entry.response_headers));

  std::vector<std::string> pruned_paths;
  {
    auto guard = CORV_TRY(lock_db(storage));
    auto& db = guard.db();
    try {
      SQLite::Statement insert(db, fmt::format("INSERT INTO history_entries ({}) VALUES "
                                               "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                                               kEntryColumns));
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
      insert.bind(12, static_cast<std::int64_t>(input.response_body.size()));
      if (entry.offloaded_sha256) insert.bind(13, *entry.offloaded_sha256);
      else insert.bind(13);
      insert.bind(14, entry.created_at);
      insert.exec();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
    // A sweep of an older entry with the same body may have removed the shared file
    // between its write and this row; write it again, now that the row names it.
    if (!body_file.empty() && !std::filesystem::exists(body_file)) (void)write_body_file(body_file, input.response_body);
    try {
      pruned_paths = unreferenced(db, prune_history(db));
    } catch (const std::exception&) {
      pruned_paths.clear();  // pruning is best effort; the entry is recorded
    }
  }
  if (!pruned_paths.empty()) sweep_offloaded_files(storage, std::move(pruned_paths));
  return entry;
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
  auto guard = CORV_TRY(lock_db(storage));
  auto& db = guard.db();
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
      // The best matches are picked on the index alone (bm25 with its default weights, ties
      // in insertion order); only they are read from their rows, best first.
      const auto best = CORV_TRY(best_history_matches(db.getHandle(), fts, effective));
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
      for (const auto& gone : unreferenced(db, {*path})) {
        std::error_code ec;
        std::filesystem::remove(gone, ec);
      }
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
      SQLite::Transaction transaction(db);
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
  if (paths.empty()) return;
  std::thread([db = storage.db, paths = std::move(paths)]() mutable {
    // Each file is checked and removed under the lock: an entry recorded meanwhile with
    // the same body keeps its file.
    auto guard = lock_db(db);
    if (!guard) return;
    try {
      for (const auto& path : unreferenced(guard->db(), std::move(paths))) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
      }
    } catch (const std::exception&) {
    }
  }).detach();
}

}  // namespace corvanite
