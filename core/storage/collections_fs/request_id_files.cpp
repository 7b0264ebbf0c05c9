#include "core/storage/collections_fs/request_id_files.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/storage/collections_fs/remembered_rows_write.h"
#include "core/storage/database.h"

namespace corvanite {

Result<std::shared_ptr<RequestIdFiles>> RequestIdFiles::load(std::shared_ptr<DbHandle> db) {
  std::shared_ptr<RequestIdFiles> memory(new RequestIdFiles(db));
  if (!db) return memory;
  auto guard = CORV_TRY(lock_db(db));
  try {
    SQLite::Statement rows(guard.db(), "SELECT collection_id, request_id, file_path FROM request_id_files");
    while (rows.executeStep()) {
      memory->files_.insert_or_assign(Key{rows.getColumn(0).getString(), rows.getColumn(1).getString()},
                                      rows.getColumn(2).getString());
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return memory;
}

std::optional<std::string> RequestIdFiles::file_of(std::string_view collection_id,
                                                   std::string_view request_id) const {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(Key{std::string(collection_id), std::string(request_id)});
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

void RequestIdFiles::remember(std::string_view collection_id,
                              const std::vector<std::pair<std::string, std::string>>& files) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [request_id, file] : files) {
      Key key{std::string(collection_id), request_id};
      auto [at, inserted] = files_.try_emplace(key, file);
      if (!inserted && at->second == file) continue;
      at->second = file;
      pending_.insert_or_assign(std::move(key), file);
      changed = true;
    }
  }
  if (changed) write_pending();
}

bool RequestIdFiles::write_pending() {
  if (!db_) {
    std::lock_guard lock(mutex_);
    pending_.clear();
    return true;
  }
  std::lock_guard writing(write_mutex_);
  std::map<Key, std::string> changes;
  {
    std::lock_guard lock(mutex_);
    changes = pending_;
  }
  if (changes.empty()) return true;
  const Status written = write_remembered_rows_now(db_, [&changes](SQLite::Database& db) {
    SQLite::Statement upsert(db,
                             "INSERT INTO request_id_files (collection_id, request_id, file_path) VALUES (?1, ?2, ?3) "
                             "ON CONFLICT(collection_id, request_id) DO UPDATE SET file_path = excluded.file_path");
    for (const auto& [key, file] : changes) {
      upsert.bind(1, key.first);
      upsert.bind(2, key.second);
      upsert.bind(3, file);
      upsert.exec();
      upsert.reset();
    }
  });
  if (!written) return false;
  std::lock_guard lock(mutex_);
  for (const auto& [key, file] : changes) {
    const auto now = pending_.find(key);
    if (now != pending_.end() && now->second == file) pending_.erase(now);
  }
  return pending_.empty();
}

}  // namespace corvanite
