#pragma once
// The request history: one row per completed send, large bodies offloaded to files
// named by their SHA-256, bounded by count and by offloaded bytes.

#include <cstdint>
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
};

//! Records one exchange in the default workspace, offloading a body over 262,144 bytes,
//! then prunes (failures of pruning are dropped) and removes the body files of pruned
//! entries in the background unless another entry still names them.
Result<HistoryEntryRecord> insert_history_entry(const Storage& storage, const HistoryInsert& entry);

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
Result<HistorySearchResult> search_history(const Storage& storage, std::string_view query, std::uint32_t limit);

//! Deletes one entry; false when it did not exist. Its body file goes unless another entry names it.
Result<bool> delete_history_entry(const Storage& storage, std::string_view entry_id);

//! Deletes every entry of the default workspace in one transaction; returns the count.
//! Blocking: the command runs it on the blocking pool.
Result<std::uint32_t> clear_history_entries(const Storage& storage);

//! Removes, in the background, those of the files that no history entry names any more.
void sweep_offloaded_files(const Storage& storage, std::vector<std::string> paths);

}  // namespace corvanite
