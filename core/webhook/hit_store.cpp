#include "core/webhook/hit_store.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "core/storage/store_retry.h"

namespace corvanite {

namespace {

constexpr const char* kInboxExistsSql = "SELECT 1 FROM webhook_inboxes WHERE id = ?1";
constexpr const char* kInsertHitSql =
    "INSERT INTO webhook_hits (id, inbox_id, received_at, method, path, summary_json, body)\n"
    "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
//! The rowids of an inbox's rows, oldest first, with their body bytes.
constexpr const char* kInboxRowidsSql =
    "SELECT rowid, length(body) FROM webhook_hits WHERE inbox_id = ?1 ORDER BY rowid";
//! Deletes one row of the inbox, its oldest.
constexpr const char* kPruneOldestSql = "DELETE FROM webhook_hits WHERE rowid = ?1 AND inbox_id = ?2";
//! The id of one row of the inbox (asked before the row is pruned: a RETURNING clause
//! would cost the delete a temporary table each time).
constexpr const char* kIdOfInboxRowSql = "SELECT id FROM webhook_hits WHERE rowid = ?1 AND inbox_id = ?2";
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

//! The data version of the connection's main database: it changes with every commit, the
//! connection's own or another's (read inside a transaction, it is that transaction's).
unsigned data_version(SQLite::Database& db) {
  unsigned version = 0;
  (void)sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return version;
}

//! A changed-rows count as unsigned 32-bit.
std::uint32_t changed_row_count(int changes) {
  return changes > 0 ? static_cast<std::uint32_t>(changes) : 0;
}

}  // namespace

//! The statements every batch runs, prepared once; reset before each use.
struct WebhookHitWriter::Statements {
  explicit Statements(SQLite::Database& db)
      : inbox_exists(db, kInboxExistsSql),
        insert_hit(db, kInsertHitSql),
        inbox_rowids(db, kInboxRowidsSql),
        prune_oldest(db, kPruneOldestSql),
        id_of_inbox_row(db, kIdOfInboxRowSql) {}
  SQLite::Statement inbox_exists;
  SQLite::Statement insert_hit;
  SQLite::Statement inbox_rowids;
  SQLite::Statement prune_oldest;
  SQLite::Statement id_of_inbox_row;
  void reset_all() noexcept {
    for (SQLite::Statement* statement : {&inbox_exists, &insert_hit, &inbox_rowids, &prune_oldest, &id_of_inbox_row}) {
      (void)statement->tryReset();
    }
  }
};

WebhookHitWriter::WebhookHitWriter(Storage storage, WebhookHitLimits limits)
    : storage_(std::move(storage)), limits_(limits) {}

WebhookHitWriter::~WebhookHitWriter() {
  // The statements are finalised under the lock, as every other use of the connection.
  auto guard = lock_db(storage_);
  statements_.reset();
}

Result<std::vector<WebhookHitSummary>> WebhookHitWriter::store(std::span<CapturedHit> hits, bool* try_later) {
  if (try_later != nullptr) *try_later = false;
  auto guard = CORV_TRY(lock_db(storage_));
  auto& db = guard.db();
  try {
    if (!statements_) statements_ = std::make_unique<Statements>(db);
    Statements& s = *statements_;
    // Rows changed on the connection since the last commit, by anyone: the rowids kept
    // may be stale. (Another connection's commit shows in the data version, below.)
    if (changes_at_commit_ < 0 || sqlite3_total_changes64(db.getHandle()) != changes_at_commit_) {
      inbox_rows_.clear();
    }
    // The write lock from the start: a batch that read first would fail at its first
    // insert, without waiting, whenever another connection committed meanwhile.
    WriteTransaction transaction(db);

    // The bound of every inbox's body bytes, read exactly at the first batch.
    InboxBytes bytes = bytes_known_ ? inbox_bytes_ : count_inbox_bytes(db);

    std::vector<std::size_t> stored;  // the places of the hits stored
    stored.reserve(hits.size());
    std::vector<std::size_t> stored_in;  // per stored hit, its inbox's place in `touched`
    stored_in.reserve(hits.size());
    std::vector<std::string> touched;
    //! Per touched inbox (by its place in `touched`), the rowids this batch gave it.
    std::vector<std::vector<Row>> added;
    std::vector<std::size_t> incoming;  //!< per touched inbox, the hits of the batch it gets
    // Whether each inbox the batch names has its row: asked once per inbox, since no
    // other statement runs on the connection until the batch ends.
    std::vector<std::pair<std::string_view, bool>> inbox_rows_exist;
    const auto inbox_exists = [&](const std::string& inbox_id) {
      for (const auto& [id, exists] : inbox_rows_exist) {
        if (id == inbox_id) return exists;
      }
      s.inbox_exists.tryReset();
      s.inbox_exists.bind(1, inbox_id);
      const bool exists = s.inbox_exists.executeStep();
      s.inbox_exists.tryReset();
      inbox_rows_exist.emplace_back(inbox_id, exists);
      return exists;
    };
    for (std::size_t h = 0; h < hits.size(); ++h) {
      const std::string& inbox_id = hits[h].hit.summary.inbox_id;
      if (!inbox_exists(inbox_id)) continue;  // the inbox was deleted meanwhile
      const auto place =
          static_cast<std::size_t>(std::find(touched.begin(), touched.end(), inbox_id) - touched.begin());
      if (place == touched.size()) {
        touched.push_back(inbox_id);
        added.emplace_back();
        incoming.push_back(0);
      }
      ++incoming[place];
      stored.push_back(h);
      stored_in.push_back(place);
    }
    // Another connection committed since this writer's last commit (the transaction has
    // read: the version is its own).
    if (data_version(db) != data_version_at_commit_) inbox_rows_.clear();

    // A full inbox loses the oldest rows its new hits push out before they are inserted,
    // so that the pages those rows leave are filled again inside this transaction: each
    // goes to the log once, with its new row. Were the rows deleted after the inserts,
    // every freed page would reach the log twice, once in this batch and once with the
    // row that reuses it in the next. The ids of the rows pruned so are kept, since a hit
    // with one of them is refused as it was when the prune came after the insert.
    //! The ids of the rows pruned so, one after another, and views of them in order.
    std::string pruned_id_bytes;
    std::vector<std::pair<std::size_t, std::size_t>> pruned_id_spans;
    for (std::size_t t = 0; t < touched.size(); ++t) {
      const std::string& inbox_id = touched[t];
      std::deque<Row>& rows = rows_of_inbox(inbox_id, {});
      added[t].reserve(incoming[t]);
      std::uint64_t freed = 0;
      while (!rows.empty() && rows.size() + incoming[t] > limits_.max_hits_per_inbox) {
        s.id_of_inbox_row.tryReset();
        s.id_of_inbox_row.bind(1, rows.front().rowid);
        s.id_of_inbox_row.bind(2, inbox_id);
        if (s.id_of_inbox_row.executeStep()) {
          const SQLite::Column id = s.id_of_inbox_row.getColumn(0);
          pruned_id_spans.emplace_back(pruned_id_bytes.size(), static_cast<std::size_t>(id.getBytes()));
          pruned_id_bytes.append(id.getText(), static_cast<std::size_t>(id.getBytes()));
          s.id_of_inbox_row.tryReset();
          s.prune_oldest.tryReset();
          s.prune_oldest.bind(1, rows.front().rowid);
          s.prune_oldest.bind(2, inbox_id);
          if (s.prune_oldest.exec() > 0) freed += rows.front().body_bytes;
        }
        s.id_of_inbox_row.tryReset();
        rows.pop_front();
      }
      auto& n = bytes[inbox_id];
      n -= std::min(n, freed);
    }
    std::vector<std::string_view> pruned_ids;
    pruned_ids.reserve(pruned_id_spans.size());
    for (const auto& [from, size] : pruned_id_spans) pruned_ids.emplace_back(pruned_id_bytes.data() + from, size);
    std::sort(pruned_ids.begin(), pruned_ids.end());

    static const char kNoBytes = 0;  // a zero-length blob needs a pointer; null would bind NULL
    for (std::size_t k = 0; k < stored.size(); ++k) {
      const CapturedHit& captured = hits[stored[k]];
      const WebhookHitSummary& summary = captured.hit.summary;
      if (!pruned_ids.empty() &&
          std::binary_search(pruned_ids.begin(), pruned_ids.end(), std::string_view(summary.id))) {
        throw SQLite::Exception("UNIQUE constraint failed: webhook_hits.id", SQLITE_CONSTRAINT_PRIMARYKEY);
      }
      const std::string summary_json = stored_hit_json(captured.hit);
      const std::string* body = captured.body.get();
      const std::size_t body_size = body ? body->size() : 0;
      s.insert_hit.tryReset();
      // The hits outlive the insert: their texts are bound where they are.
      s.insert_hit.bindNoCopy(1, summary.id);
      s.insert_hit.bindNoCopy(2, summary.inbox_id);
      s.insert_hit.bindNoCopy(3, summary.received_at);
      s.insert_hit.bindNoCopy(4, summary.method);
      s.insert_hit.bindNoCopy(5, summary.path);
      s.insert_hit.bindNoCopy(6, summary_json);
      if (body_size > 0) s.insert_hit.bindNoCopy(7, body->data(), static_cast<int>(body_size));
      else s.insert_hit.bindNoCopy(7, &kNoBytes, 0);
      s.insert_hit.exec();
      s.insert_hit.tryReset();
      bytes[summary.inbox_id] += body_size;
      added[stored_in[k]].push_back(Row{db.getLastInsertRowid(), body_size});
    }

    for (std::size_t t = 0; t < touched.size(); ++t) {
      const std::string& inbox_id = touched[t];
      std::deque<Row>& rows = rows_of_inbox(inbox_id, added[t]);
      std::uint64_t freed = 0;
      while (rows.size() > limits_.max_hits_per_inbox) {
        s.prune_oldest.tryReset();
        s.prune_oldest.bind(1, rows.front().rowid);
        s.prune_oldest.bind(2, inbox_id);
        if (s.prune_oldest.exec() > 0) freed += rows.front().body_bytes;
        rows.pop_front();
      }
      auto& n = bytes[inbox_id];
      n -= std::min(n, freed);
      if (n > limits_.inbox_body_budget) {
        prune_inbox_bodies(db, inbox_id, limits_.inbox_body_budget, bytes);
        inbox_rows_.erase(inbox_id);
      }
    }
    if (!touched.empty() && sum_of_inbox_bytes(bytes) > limits_.total_body_budget) {
      prune_all_bodies(db, limits_.total_body_budget, bytes);
      inbox_rows_.clear();
    }

    transaction.commit();
    changes_at_commit_ = sqlite3_total_changes64(db.getHandle());
    data_version_at_commit_ = data_version(db);
    inbox_bytes_ = std::move(bytes);
    bytes_known_ = true;
    std::vector<WebhookHitSummary> summaries;
    summaries.reserve(stored.size());
    for (const std::size_t h : stored) summaries.push_back(std::move(hits[h].hit.summary));
    return summaries;
  } catch (const std::exception& e) {
    // The transaction's destructor has rolled the batch back, and what the writer kept
    // of the rows may not hold. Its statements stop where they failed: one left stepping
    // (an insert SQLite answered "database is locked") would keep the connection's next
    // commits from taking.
    if (statements_) statements_->reset_all();
    inbox_rows_.clear();
    changes_at_commit_ = -1;
    if (try_later != nullptr) *try_later = is_worth_trying_again(e);
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

std::deque<WebhookHitWriter::Row>& WebhookHitWriter::rows_of_inbox(const std::string& inbox_id,
                                                                   const std::vector<Row>& added) {
  if (auto known = inbox_rows_.find(inbox_id); known != inbox_rows_.end()) {
    // New rows take rowids past every row of the table, so they come last; should one
    // not (SQLite picks free rowids once the largest is taken), the rows are read again.
    std::deque<Row>& rows = known->second;
    const auto by_rowid = [](const Row& a, const Row& b) { return a.rowid < b.rowid; };
    if (added.empty() || rows.empty() || added.front().rowid > rows.back().rowid) {
      rows.insert(rows.end(), added.begin(), added.end());
      if (std::is_sorted(added.begin(), added.end(), by_rowid)) return rows;
    }
    inbox_rows_.erase(known);
  }
  Statements& s = *statements_;
  std::deque<Row>& rows = inbox_rows_[inbox_id];
  s.inbox_rowids.tryReset();
  s.inbox_rowids.bind(1, inbox_id);
  while (s.inbox_rowids.executeStep()) {
    rows.push_back(Row{s.inbox_rowids.getColumn(0).getInt64(), stored_byte_count(s.inbox_rowids.getColumn(1))});
  }
  s.inbox_rowids.tryReset();
  return rows;
}

Result<std::vector<WebhookHitSummary>> store_webhook_hits(WebhookHitWriter& writer, std::vector<CapturedHit> hits) {
  return writer.store(hits);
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
