#pragma once
// The request history: one row per completed send, large bodies offloaded to files
// named by their SHA-256, bounded by count and by offloaded bytes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/models/rows.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::size_t kHistoryOffloadThreshold = 262'144;  //!< bytes; longer bodies go to a file
inline constexpr std::size_t kHistorySnippetBytes = 4'096;        //!< leading bytes of an offloaded body kept as text
inline constexpr std::int64_t kHistoryEntriesKept = 5'000;        //!< newest entries of the default workspace
inline constexpr std::uint64_t kHistoryOffloadBudget = 1'073'741'824;  //!< bytes of offloaded bodies

struct HistoryEntryRecord {
  std::string id;
  std::string workspace_id;
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::uint16_t status_code = 0;
  std::uint32_t duration_ms = 0;
  std::vector<KeyValueRow> request_headers;
  std::string request_body;
  std::vector<KeyValueRow> response_headers;
  std::string response_snippet;
  bool is_offloaded = false;
  std::optional<std::string> offloaded_body_path;
  std::uint32_t offloaded_size_bytes = 0;
  std::optional<std::string> offloaded_sha256;
  std::string created_at;
};

CORV_DECLARE_RECORD(HistoryEntryRecord);
inline nlohmann::ordered_json to_json(const HistoryEntryRecord& entry) { return reader::to_json(entry); }

struct HistoryInsert {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::uint16_t status_code = 0;
  std::uint32_t duration_ms = 0;
  std::vector<KeyValueRow> request_headers;
  std::string request_body;
  std::vector<KeyValueRow> response_headers;
  std::string_view response_body;  //!< raw bytes
  std::optional<std::string> response_body_sha256;  //!< of `response_body` (lower-case hex), when already known
  //! Owns the bytes of `response_body`, when they are shared: lets their file be written
  //! after the insert has returned.
  std::shared_ptr<const std::string> response_body_owner = nullptr;
  //! When the send was recorded first (RFC 3339), which the row carries whenever it is
  //! written; empty: now.
  std::string created_at = {};
  //! The row's id, fixed when the send was recorded first: a write of a row that is there
  //! already (a try again after a commit that did take, a write-back run twice) adds
  //! nothing. Empty: a new id.
  std::string id = {};
};

//! Records one exchange in the default workspace, offloading a body over 262,144 bytes
//! (its file, named by its digest, is written first unless it is there already), then
//! prunes (failures of pruning are dropped) and removes the body files of pruned entries
//! in the background unless another entry still names them.
Result<HistoryEntryRecord> insert_history_entry(const Storage& storage, const HistoryInsert& entry);

//! Where the work that an insert leaves for later goes.
struct HistoryLaterWork {
  //! Runs a job once, soon, on another thread (the blocking pool).
  std::function<void(std::move_only_function<void()>)> run;
  //! Runs a job once, after the delay, on another thread.
  std::function<void(std::chrono::milliseconds, std::move_only_function<void()>)> run_after;
};

//! Records one exchange as insert_history_entry does, leaving to `later` what the caller
//! need not wait for. The row is inserted at once. Pruning, when the tallies say there is
//! anything to prune, comes kDeferredPruneDelay later, for every send recorded meanwhile
//! at once and in one transaction with the full-text index step (until then the history
//! may hold the entries it will delete). An offloaded
//! body's file is written by a job of its own: the row names the file at once (readers
//! meanwhile get the bytes being written), the file is written under a temporary name and
//! renamed while a row still names it, and a write that fails deletes the row again. An
//! offloaded body needs `entry.response_body_owner`; without it, without the storage's
//! `history_upkeep`, or without `later`, this is insert_history_entry. A crash before the
//! file has its name leaves a row that the start-up sweep deletes
//! (sweep_body_files_at_start).
Result<HistoryEntryRecord> insert_history_entry_now_finish_later(const Storage& storage, const HistoryInsert& entry,
                                                                 const HistoryLaterWork& later);

//! Does now what inserts left for later: waits (at most `limit`) for the body files being
//! written, and runs a pruning that is on its way. Returns whether every file was written
//! in time. For shutting down, and for whoever must see the history settled.
bool finish_history_upkeep(const Storage& storage, std::chrono::milliseconds limit);

//! The entry and its whole body: the offloaded file checked against its stored digest, or
//! the snippet. NotFound "History entry '<id>' not found".
struct HistoryEntryBody {
  HistoryEntryRecord entry;
  std::string body;
};
Result<HistoryEntryBody> load_history_entry_body(const Storage& storage, std::string_view entry_id);

struct HistorySearchResult {
  std::vector<HistoryEntryRecord> entries;
  std::uint32_t total_indexed = 0;
  std::uint32_t elapsed_us = 0;
};

CORV_DECLARE_RECORD(HistorySearchResult);
inline nlohmann::ordered_json to_json(const HistorySearchResult& result) { return reader::to_json(result); }

//! Full-text search (newest first when the text has no word); limit 0 counts as 1, at most 500.
//! Never waits for a database that another program holds: it reads, and its index step
//! (rows the index lacks) gives up at once then; the rows that step could not add are
//! matched apart from the index (match_unindexed_history_rows) and come first.
Result<HistorySearchResult> search_history(const Storage& storage, std::string_view query, std::uint32_t limit);

//! Deletes one entry; false when it did not exist. Its body file goes unless another entry names it.
Result<bool> delete_history_entry(const Storage& storage, std::string_view entry_id);

//! Deletes every entry of the default workspace in one transaction; returns the count.
//! Blocking: the command runs it on the blocking pool.
Result<std::uint32_t> clear_history_entries(const Storage& storage);

//! Removes those of the files that no history entry names any more: later, on the history
//! upkeep's lane, which runs it before the upkeep goes (at once without an upkeep).
void sweep_offloaded_files(const Storage& storage, std::vector<std::string> paths);

}  // namespace corvanite
