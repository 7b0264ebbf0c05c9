/*
 * Reads and writes inbox rows through SQLite, returning what the statements throw as storage
 * errors. Each operation takes the database lock, then prepares, binds and runs its statements
 * under it. The response template travels as JSON in config_json: it is written out before the
 * lock is taken and parsed again when listing. Hit figures are not kept in the inbox's row but
 * computed from webhook_hits at each listing.
 */
#include "core/webhook/inbox_store.h"

#include <limits>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace corvanite {

namespace {

// Subqueries rather than a join, so an inbox without hits still gets its row, with a count of 0
// and a null time. The timestamps are compared as text, so the order holds only while they share
// one format that sorts by time.
constexpr const char* kListInboxesSql =
    "SELECT i.id, i.name, i.config_json, i.created_at,\n"
    "       (SELECT COUNT(*) FROM webhook_hits h WHERE h.inbox_id = i.id),\n"
    "       (SELECT MAX(h.received_at) FROM webhook_hits h WHERE h.inbox_id = i.id)\n"
    "FROM webhook_inboxes i\n"
    "ORDER BY i.created_at ASC, i.rowid ASC";

// The conflict branch updates the row in place, leaving created_at and the rowid alone, so an
// edited inbox keeps its position in the list.
constexpr const char* kUpsertInboxSql =
    "INSERT INTO webhook_inboxes (id, name, config_json, created_at) VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, config_json = excluded.config_json";

// A duplicate id ends as zero changed rows instead of a constraint error, which is how
// insert_inbox_if_absent tells the two cases apart.
constexpr const char* kInsertInboxIfAbsentSql =
    "INSERT INTO webhook_inboxes (id, name, config_json, created_at) VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT(id) DO NOTHING";

//! A count read as unsigned 32-bit: SQLite's integers are 64-bit; a count that large
//! shows as the largest value.
std::uint32_t inbox_hit_count(const SQLite::Column& column) {
  const std::int64_t n = column.getInt64();
  if (n < 0) return 0;
  // Without this cap the cast would wrap: 4294967296 hits would show as 0.
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n);
}

// The positions must match ?1 to ?4 of both insert statements, which share this binding.
void bind_inbox_row(SQLite::Statement& statement, const WebhookInbox& inbox, const std::string& config_json) {
  statement.bind(1, inbox.id);
  statement.bind(2, inbox.name);
  statement.bind(3, config_json);
  statement.bind(4, inbox.created_at);
}

}  // namespace

Result<std::vector<WebhookInbox>> list_inboxes(const Storage& storage) {
  // Declared outside the try block, so the lock outlives the statement that uses its connection.
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), kListInboxesSql);
    std::vector<WebhookInbox> inboxes;
    while (query.executeStep()) {
      WebhookInbox inbox;
      inbox.id = query.getColumn(0).getString();
      inbox.name = query.getColumn(1).getString();
      inbox.response =
          read_stored_response_template(query.getColumn(2).getString()).value_or(default_response_template());
      inbox.created_at = query.getColumn(3).getString();
      inbox.hit_count = inbox_hit_count(query.getColumn(4));
      const SQLite::Column newest = query.getColumn(5);
      // MAX over no hits is null, which leaves last_hit_at unset.
      if (!newest.isNull()) inbox.last_hit_at = newest.getString();
      inboxes.push_back(std::move(inbox));
    }
    return inboxes;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Status upsert_inbox(const Storage& storage, const WebhookInbox& inbox) {
  const std::string config_json = response_template_json(inbox.response);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement upsert(guard.db(), kUpsertInboxSql);
    bind_inbox_row(upsert, inbox, config_json);
    upsert.exec();
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<bool> insert_inbox_if_absent(const Storage& storage, const WebhookInbox& inbox) {
  const std::string config_json = response_template_json(inbox.response);
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement insert(guard.db(), kInsertInboxIfAbsentSql);
    bind_inbox_row(insert, inbox, config_json);
    return insert.exec() > 0;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<bool> delete_inbox_rows(const Storage& storage, std::string_view inbox_id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    auto& db = guard.db();
    // Covers both deletions: an exception before the commit leaves the hits and their inbox as
    // they were. Being declared after the guard, it ends before the lock is released.
    WriteTransaction transaction(db);
    const std::string id(inbox_id);
    SQLite::Statement hits(db, "DELETE FROM webhook_hits WHERE inbox_id = ?1");
    hits.bind(1, id);
    hits.exec();
    SQLite::Statement row(db, "DELETE FROM webhook_inboxes WHERE id = ?1");
    row.bind(1, id);
    // Only the inbox's row counts here; hits removed for an id without a row still give false.
    const bool deleted = row.exec() > 0;
    transaction.commit();
    return deleted;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

}  // namespace corvanite
