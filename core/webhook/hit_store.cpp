#include "core/webhook/hit_store.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace corvanite {

namespace {

constexpr const char* kInboxExistsSql = "SELECT 1 FROM webhook_inboxes WHERE id = ?1";
constexpr const char* kInsertHitSql =
    "INSERT INTO webhook_hits (id, inbox_id, received_at, method, path, summary_json, body)\n"
    "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
//! Keeps the inbox's ?2 rows with the highest rowid (the most recently inserted) and
//! tells how many body bytes each deleted row held.
constexpr const char* kPruneByCountSql =
    "DELETE FROM webhook_hits WHERE inbox_id = ?1 AND rowid NOT IN (\n"
    "                 SELECT rowid FROM webhook_hits WHERE inbox_id = ?1 ORDER BY rowid DESC LIMIT ?2)\n"
    "RETURNING length(body)";
constexpr const char* kInboxBodiesNewestFirstSql =
    "SELECT rowid, length(body) FROM webhook_hits WHERE inbox_id = ?1 ORDER BY rowid DESC";
constexpr const char* kPruneInboxUpToSql = "DELETE FROM webhook_hits WHERE inbox_id = ?1 AND rowid <= ?2";
constexpr const char* kBodyBytesByInboxSql =
    "SELECT inbox_id, SUM(length(body)) FROM webhook_hits GROUP BY inbox_id";
constexpr const char* kNewestHitByInboxSql = "SELECT inbox_id, MAX(rowid) FROM webhook_hits GROUP BY inbox_id";
constexpr const char* kAllBodiesOldestFirstSql =
    "SELECT rowid, inbox_id, length(body) FROM webhook_hits ORDER BY rowid ASC";
constexpr const char* kDeleteHitRowSql = "DELETE FROM webhook_hits WHERE rowid = ?1";

constexpr const char* kListHitsSql =
    "SELECT summary_json FROM webhook_hits WHERE inbox_id = ?1 ORDER BY rowid DESC LIMIT ?2";

//! A byte count SQLite gives as a 64-bit integer (never negative here).
std::uint64_t stored_byte_count(const SQLite::Column& column) {
  const std::int64_t n = column.getInt64();
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

std::uint64_t sum_of_inbox_bytes(const std::unordered_map<std::string, std::uint64_t>& bytes) {
  std::uint64_t total = 0;
  for (const auto& [id, n] : bytes) total += n;
  return total;
}

using InboxBytes = std::unordered_map<std::string, std::uint64_t>;

//! The body bytes each inbox has stored, counted row by row.
InboxBytes count_inbox_bytes(SQLite::Database& db) {
  InboxBytes bytes;
  SQLite::Statement sums(db, kBodyBytesByInboxSql);
  while (sums.executeStep()) bytes[sums.getColumn(0).getString()] = stored_byte_count(sums.getColumn(1));
  return bytes;
}

//! Keeps the inbox's newest hits whose bodies fit the budget together (its newest hit
//! always) and deletes the rest; the inbox's bound becomes exact.
void prune_inbox_bodies(SQLite::Database& db, const std::string& inbox_id, std::uint64_t budget, InboxBytes& bytes) {
  std::uint64_t kept = 0;
  std::optional<std::int64_t> newest_gone;  // this row goes, with every older one
  {
    SQLite::Statement rows(db, kInboxBodiesNewestFirstSql);
    rows.bind(1, inbox_id);
    bool newest = true;
    while (rows.executeStep()) {
      const std::uint64_t n = stored_byte_count(rows.getColumn(1));
      if (newest || kept + n <= budget) {
        kept += n;
        newest = false;
        continue;
      }
      newest_gone = rows.getColumn(0).getInt64();
      break;
    }
  }
  bytes[inbox_id] = kept;
  if (!newest_gone) return;
  SQLite::Statement prune(db, kPruneInboxUpToSql);
  prune.bind(1, inbox_id);
  prune.bind(2, *newest_gone);
  prune.exec();
}

//! Counts every inbox's bytes exactly and, while they pass the budget together, deletes
//! the oldest hits of all inboxes, each inbox's newest hit excepted.
void prune_all_bodies(SQLite::Database& db, std::uint64_t budget, InboxBytes& bytes) {
  bytes = count_inbox_bytes(db);
  std::uint64_t total = sum_of_inbox_bytes(bytes);
  if (total <= budget) return;
  std::unordered_map<std::string, std::int64_t> newest;
  {
    SQLite::Statement query(db, kNewestHitByInboxSql);
    while (query.executeStep()) newest[query.getColumn(0).getString()] = query.getColumn(1).getInt64();
  }
  std::vector<std::int64_t> doomed;
  {
    SQLite::Statement rows(db, kAllBodiesOldestFirstSql);
    while (total > budget && rows.executeStep()) {
      const std::int64_t rowid = rows.getColumn(0).getInt64();
      const std::string inbox_id = rows.getColumn(1).getString();
      if (newest[inbox_id] == rowid) continue;
      const std::uint64_t n = stored_byte_count(rows.getColumn(2));
      doomed.push_back(rowid);
      total -= std::min(total, n);
      auto& inbox_total = bytes[inbox_id];
      inbox_total -= std::min(inbox_total, n);
    }
  }
  SQLite::Statement remove(db, kDeleteHitRowSql);
  for (const std::int64_t rowid : doomed) {
    remove.tryReset();
    remove.bind(1, rowid);
    remove.exec();
  }
}

//! A changed-rows count as unsigned 32-bit.
std::uint32_t changed_row_count(int changes) {
  return changes > 0 ? static_cast<std::uint32_t>(changes) : 0;
}

}  // namespace

//! The statements every batch runs, prepared once; reset before each use.
struct WebhookHitWriter::Statements {
  explicit Statements(SQLite::Database& db)
      : inbox_exists(db, kInboxExistsSql), insert_hit(db, kInsertHitSql), prune_by_count(db, kPruneByCountSql) {}
  SQLite::Statement inbox_exists;
  SQLite::Statement insert_hit;
  SQLite::Statement prune_by_count;
};

WebhookHitWriter::WebhookHitWriter(Storage storage, WebhookHitLimits limits)
    : storage_(std::move(storage)), limits_(limits) {}

WebhookHitWriter::~WebhookHitWriter() {
  // The statements are finalised under the lock, as every other use of the connection.
  auto guard = lock_db(storage_);
  statements_.reset();
}

Result<std::vector<WebhookHitSummary>> WebhookHitWriter::store(std::vector<CapturedHit> hits) {
  auto guard = CORV_TRY(lock_db(storage_));
  auto& db = guard.db();
  try {
    if (!statements_) statements_ = std::make_unique<Statements>(db);
    Statements& s = *statements_;
    SQLite::Transaction transaction(db);

    // The bound of every inbox's body bytes, read exactly at the first batch.
    InboxBytes bytes = bytes_known_ ? inbox_bytes_ : count_inbox_bytes(db);

    std::vector<WebhookHitSummary> stored;
    stored.reserve(hits.size());
    std::vector<std::string> touched;
    static const char kNoBytes = 0;  // a zero-length blob needs a pointer; null would bind NULL
    for (auto& captured : hits) {
      const WebhookHitSummary& summary = captured.hit.summary;
      s.inbox_exists.tryReset();
      s.inbox_exists.bind(1, summary.inbox_id);
      if (!s.inbox_exists.executeStep()) continue;  // the inbox was deleted meanwhile
      s.inbox_exists.tryReset();

      const std::string summary_json = stored_hit_json(captured.hit);
      const std::string* body = captured.body.get();
      const std::size_t body_size = body ? body->size() : 0;
      s.insert_hit.tryReset();
      s.insert_hit.bind(1, summary.id);
      s.insert_hit.bind(2, summary.inbox_id);
      s.insert_hit.bind(3, summary.received_at);
      s.insert_hit.bind(4, summary.method);
      s.insert_hit.bind(5, summary.path);
      s.insert_hit.bindNoCopy(6, summary_json);
      if (body_size > 0) s.insert_hit.bindNoCopy(7, body->data(), static_cast<int>(body_size));
      else s.insert_hit.bindNoCopy(7, &kNoBytes, 0);
      s.insert_hit.exec();
      s.insert_hit.tryReset();

      bytes[summary.inbox_id] += body_size;
      if (std::find(touched.begin(), touched.end(), summary.inbox_id) == touched.end()) {
        touched.push_back(summary.inbox_id);
      }
      stored.push_back(summary);
    }

    for (const auto& inbox_id : touched) {
      s.prune_by_count.tryReset();
      s.prune_by_count.bind(1, inbox_id);
      s.prune_by_count.bind(2, static_cast<std::int64_t>(limits_.max_hits_per_inbox));
      std::uint64_t freed = 0;
      while (s.prune_by_count.executeStep()) freed += stored_byte_count(s.prune_by_count.getColumn(0));
      s.prune_by_count.tryReset();
      auto& n = bytes[inbox_id];
      n -= std::min(n, freed);
      if (n > limits_.inbox_body_budget) prune_inbox_bodies(db, inbox_id, limits_.inbox_body_budget, bytes);
    }
    if (!touched.empty() && sum_of_inbox_bytes(bytes) > limits_.total_body_budget) {
      prune_all_bodies(db, limits_.total_body_budget, bytes);
    }

    transaction.commit();
    inbox_bytes_ = std::move(bytes);
    bytes_known_ = true;
    return stored;
  } catch (const std::exception& e) {
    // The transaction's destructor has rolled the batch back.
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<std::vector<WebhookHitSummary>> store_webhook_hits(WebhookHitWriter& writer, std::vector<CapturedHit> hits) {
  return writer.store(std::move(hits));
}

Result<std::vector<WebhookHitSummary>> list_webhook_hits(const Storage& storage, std::string_view inbox_id,
                                                         std::uint32_t limit) {
  const std::uint32_t bounded = std::clamp<std::uint32_t>(limit, 1, kMaxHitsPerInbox);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), kListHitsSql);
    query.bind(1, std::string(inbox_id));
    query.bind(2, static_cast<std::int64_t>(bounded));
    std::vector<WebhookHitSummary> summaries;
    while (query.executeStep()) {
      const SQLite::Column column = query.getColumn(0);
      auto hit = parse_stored_hit(std::string_view(static_cast<const char*>(column.getBlob()),
                                                   static_cast<std::size_t>(column.getBytes())));
      if (hit) summaries.push_back(std::move(hit->summary));  // an unreadable row is left out
    }
    return summaries;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<bool> delete_webhook_hit(const Storage& storage, std::string_view hit_id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement remove(guard.db(), "DELETE FROM webhook_hits WHERE id = ?1");
    remove.bind(1, std::string(hit_id));
    return remove.exec() != 0;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<std::uint32_t> clear_webhook_hits(const Storage& storage, std::string_view inbox_id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement remove(guard.db(), "DELETE FROM webhook_hits WHERE inbox_id = ?1");
    remove.bind(1, std::string(inbox_id));
    return changed_row_count(remove.exec());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

}  // namespace corvanite
