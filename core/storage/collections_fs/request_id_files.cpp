/*
 * Keeps a map from collection id and request id to a file and mirrors its changes into a SQLite
 * table. Lookups answer from the map alone, under mutex_. A change goes through set_row, which
 * alters the map and notes the same change in pending_; once mutex_ is released, write_pending
 * carries the notes to the table. Database work happens only in load and write_pending, and not
 * while mutex_ is held.
 */
#include "core/storage/collections_fs/request_id_files.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/storage/collections_fs/remembered_rows_write.h"
#include "core/storage/database.h"

namespace corvanite {

// Fills files_ directly instead of through set_row, so rows that come from the table are not noted
// as changes to write back. An exception while reading drops the half-filled memory and returns an
// error.
Result<std::shared_ptr<RequestIdFiles>> RequestIdFiles::load(std::shared_ptr<DbHandle> db) {
  std::shared_ptr<RequestIdFiles> memory(new RequestIdFiles(db));
  if (!db) return memory;
  auto guard = CORV_TRY(lock_db(db));
  try {
    SQLite::Statement rows(guard.db(),
                           "SELECT collection_id, request_id, file_path FROM request_id_files");
    while (rows.executeStep()) {
      memory->files_.insert_or_assign(Key{rows.getColumn(0).getString(), rows.getColumn(1).getString()},
                                      rows.getColumn(2).getString());
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return memory;
}

std::map<std::string, std::string> RequestIdFiles::files_of(std::string_view collection_id) const {
  std::map<std::string, std::string> out;
  std::lock_guard lock(mutex_);
  // Keys sort by collection id first and an empty request id sorts before any other, so this lands
  // on the collection's first row. With rows (a,r1), (b,r1), (b,r2), (c,r1), a walk for b starts
  // at (b,r1) and ends at (c,r1).
  for (auto at = files_.lower_bound(Key{std::string(collection_id), std::string()});
       at != files_.end() && at->first.first == collection_id; ++at) {
    out.emplace(at->first.second, at->second);
  }
  return out;
}

std::optional<std::string> RequestIdFiles::file_of(std::string_view collection_id,
                                                   std::string_view request_id) const {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(Key{std::string(collection_id), std::string(request_id)});
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

// Returns false and notes nothing when the map already agrees, so a repeated listing causes no
// table write.
bool RequestIdFiles::set_row(Key key, std::optional<std::string> file) {
  const auto at = files_.find(key);
  if (!file) {
    if (at == files_.end()) return false;
    files_.erase(at);
  } else if (at == files_.end()) {
    files_.emplace(key, *file);
  } else if (at->second == *file) {
    return false;
  } else {
    at->second = *file;
  }
  // A later change of the same key replaces the noted one: a row added and removed between two
  // writes leaves one delete.
  pending_.insert_or_assign(std::move(key), std::move(file));
  return true;
}

void RequestIdFiles::remember_listing(std::string_view collection_id,
                                      const std::map<std::string, std::string>& files) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    std::vector<Key> gone;
    for (auto at = files_.lower_bound(Key{std::string(collection_id), std::string()});
         at != files_.end() && at->first.first == collection_id; ++at) {
      // Gathered first, erased after the walk: set_row erases from files_, which would invalidate
      // the iterator standing on that row.
      if (!files.contains(at->first.second)) gone.push_back(at->first);
    }
    for (Key& key : gone) changed |= set_row(std::move(key), std::nullopt);
    for (const auto& [request_id, file] : files) changed |= set_row(Key{std::string(collection_id), request_id}, file);
  }
  // Called after the block has released mutex_, which write_pending locks itself; std::mutex
  // cannot be locked twice by one thread.
  if (changed) write_pending();
}

void RequestIdFiles::follow(std::string_view collection_id, std::string_view request_id, std::string_view file) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = set_row(Key{std::string(collection_id), std::string(request_id)}, std::string(file));
  }
  if (changed) write_pending();
}

void RequestIdFiles::forget_collection(std::string_view collection_id) { remember_listing(collection_id, {}); }

bool RequestIdFiles::write_pending() {
  if (!db_) {
    std::lock_guard lock(mutex_);
    pending_.clear();
    return true;
  }
  // Taken before the copy and held through the write, so a second writer copies only after the
  // first is done and cannot put older rows over newer ones.
  std::lock_guard writing(write_mutex_);
  std::map<Key, std::optional<std::string>> changes;
  {
    std::lock_guard lock(mutex_);
    changes = pending_;
  }
  if (changes.empty()) return true;
  const Status written = write_remembered_rows_now(db_, [&changes](SQLite::Database& db) {
    SQLite::Statement upsert(db,
                             "INSERT INTO request_id_files (collection_id, request_id, file_path, ranks_as) VALUES "
                             "(?1, ?2, ?3, '') ON CONFLICT(collection_id, request_id) DO UPDATE SET file_path = "
                             "excluded.file_path, ranks_as = ''");
    SQLite::Statement remove(db, "DELETE FROM request_id_files WHERE collection_id = ?1 AND request_id = ?2");
    for (const auto& [key, file] : changes) {
      SQLite::Statement& statement = file ? upsert : remove;
      statement.bind(1, key.first);
      statement.bind(2, key.second);
      if (file) statement.bind(3, *file);
      statement.exec();
      statement.reset();
    }
  });
  if (!written) return false;
  std::lock_guard lock(mutex_);
  // A note goes only if it still equals what was written. If a.json was written while follow noted
  // b.json, the note stays and the result is false.
  for (const auto& [key, file] : changes) {
    const auto now = pending_.find(key);
    if (now != pending_.end() && now->second == file) pending_.erase(now);
  }
  return pending_.empty();
}

}  // namespace corvanite
