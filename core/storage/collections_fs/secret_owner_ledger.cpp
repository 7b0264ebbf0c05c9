/*
 * Records which owner, a collection id with a scope, each secret id belongs to, and mirrors the
 * record into the keychain_owners table. Lookups read the map in memory only. record, claim and
 * forget change that map and note the change in pending_ under one hold of mutex_, then call
 * write_pending once the lock is released. A refused write leaves the notes in place for the next
 * call.
 */
#include "core/storage/collections_fs/secret_owner_ledger.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/storage/collections_fs/remembered_rows_write.h"
#include "core/storage/database.h"

namespace corvanite {

Result<std::shared_ptr<SecretOwnerLedger>> SecretOwnerLedger::load(std::shared_ptr<DbHandle> db) {
  std::shared_ptr<SecretOwnerLedger> ledger(new SecretOwnerLedger(db));
  if (!db) return ledger;
  auto guard = CORV_TRY(lock_db(db));
  try {
    SQLite::Statement rows(guard.db(), "SELECT secret_id, collection_id, owner_scope FROM keychain_owners");
    while (rows.executeStep()) {
      // Goes into owners_ only, not pending_, as the table has these rows already.
      ledger->owners_.insert_or_assign(rows.getColumn(0).getString(),
                                       LedgerOwner{rows.getColumn(1).getString(), rows.getColumn(2).getString()});
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return ledger;
}

std::optional<LedgerOwner> SecretOwnerLedger::owner_of(std::string_view secret_id) const {
  std::lock_guard lock(mutex_);
  // Searching by string_view without building a string needs a transparent comparator on owners_.
  const auto found = owners_.find(secret_id);
  if (found == owners_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> SecretOwnerLedger::secrets_of(const LedgerOwner& owner) const {
  std::vector<std::string> ids;
  std::lock_guard lock(mutex_);
  // The map is keyed by secret id, so finding an owner's secrets means a scan of all entries under
  // the lock.
  for (const auto& [id, recorded] : owners_) {
    if (recorded == owner) ids.push_back(id);
  }
  return ids;
}

// Replaces an existing owner, where claim keeps it: with s1 owned by A, recording B makes it B's,
// while claiming it for B changes nothing.
void SecretOwnerLedger::record(std::string_view secret_id, const LedgerOwner& owner) {
  {
    std::lock_guard lock(mutex_);
    const auto found = owners_.find(secret_id);
    if (found != owners_.end() && found->second == owner) return;
    owners_.insert_or_assign(std::string(secret_id), owner);
    pending_.insert_or_assign(std::string(secret_id), owner);
  }
  write_pending();
}

void SecretOwnerLedger::claim(const std::vector<std::pair<std::string, LedgerOwner>>& claims) {
  bool claimed = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, owner] : claims) {
      // The first claim wins within one list too: (s1,A) followed by (s1,B) leaves A.
      if (owners_.contains(id)) continue;
      owners_.emplace(id, owner);
      // Assigns instead of emplacing, because an earlier forget may have left a delete noted for
      // this id; emplace would keep the delete and the table would miss the new row.
      pending_.insert_or_assign(id, owner);
      claimed = true;
    }
  }
  if (claimed) write_pending();
}

void SecretOwnerLedger::forget(std::string_view secret_id) {
  {
    std::lock_guard lock(mutex_);
    const auto found = owners_.find(secret_id);
    if (found == owners_.end()) return;
    owners_.erase(found);
    // An empty value stands for a delete. If the row never reached the table, the DELETE simply
    // matches nothing.
    pending_.insert_or_assign(std::string(secret_id), std::nullopt);
  }
  write_pending();
}

bool SecretOwnerLedger::write_pending() {
  // Without a database the notes have nowhere to go and are dropped, so they do not pile up.
  if (!db_) {
    std::lock_guard lock(mutex_);
    pending_.clear();
    return true;
  }
  std::lock_guard writing(write_mutex_);
  std::map<std::string, std::optional<LedgerOwner>, std::less<>> changes;
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved out, so that a failed write loses none of the notes.
    changes = pending_;
  }
  if (changes.empty()) return true;
  const Status written = write_remembered_rows_now(db_, [&changes](SQLite::Database& db) {
    SQLite::Statement upsert(db,
                             "INSERT INTO keychain_owners (secret_id, collection_id, owner_scope) VALUES (?1, ?2, ?3) "
                             "ON CONFLICT(secret_id) DO UPDATE SET collection_id = excluded.collection_id, "
                             "owner_scope = excluded.owner_scope");
    SQLite::Statement remove(db, "DELETE FROM keychain_owners WHERE secret_id = ?1");
    for (const auto& [id, owner] : changes) {
      SQLite::Statement& statement = owner ? upsert : remove;
      statement.bind(1, id);
      if (owner) {
        statement.bind(2, owner->collection_id);
        statement.bind(3, owner->scope);
      }
      statement.exec();
      // A stepped statement must be reset before it can be bound again for the next change.
      statement.reset();
    }
  });
  if (!written) return false;
  std::lock_guard lock(mutex_);
  // Only what is still as written: a change made meanwhile waits for the next write.
  for (const auto& [id, owner] : changes) {
    const auto now = pending_.find(id);
    if (now != pending_.end() && now->second == owner) pending_.erase(now);
  }
  // Can be false after a successful write, when another change was noted while it ran.
  return pending_.empty();
}

}  // namespace corvanite
