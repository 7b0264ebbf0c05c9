/*
 * Takes a collection off the list in two stages: its database row first, in a transaction, then
 * the rest of what the store keeps of it. The database goes first because its refusal can still
 * stop the removal before anything else has changed. The row's status is carried to the end and
 * returned.
 */
#include "core/storage/collections_fs/collection_forget.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <optional>
#include <string>

#include "core/storage/collection_secret_namers.h"
#include "core/storage/collections_fs/collection_id_folders.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/request_id_files.h"
#include "core/storage/secret_vault.h"
#include "core/storage/storage.h"

namespace corvanite {

namespace {

Status delete_registry_row(const Storage& storage, std::string_view collection_id, IdFolderRecord record) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Transaction transaction(guard.db());
    SQLite::Statement remove(guard.db(), "DELETE FROM collections_registry WHERE id = ?1");
    remove.bind(1, std::string(collection_id));
    remove.exec();
    // Runs inside the row's transaction, so a throw before the commit rolls back both deletes.
    if (record == IdFolderRecord::Forget) forget_collection_id_folder(guard.db(), collection_id);
    transaction.commit();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

}  // namespace

Status forget_collection(const Storage& storage, CollectionStore& store, std::string_view collection_id,
                         WhenRowStays when_row_stays, IdFolderRecord record) {
  Status row = delete_registry_row(storage, collection_id, record);
  // Deleting a row that is not there is no failure, so an id without one passes here too.
  if (!row && when_row_stays == WhenRowStays::Stop) return row;
  std::optional<CollectionRegistryEntry> removed;
  {
    std::lock_guard lock(store.registry_mutex);
    if (auto it = store.registry.find(std::string(collection_id)); it != store.registry.end()) {
      removed = std::move(it->second);
      store.registry.erase(it);
    }
  }
  // The entry was moved out under the mutex, so its path is still usable with the lock released.
  // An id without an entry has no path to stop watching, yet the steps below still run.
  if (removed) stop_watching_collection_dir(store, removed->directory_path);
  remove_cached_collection(store, collection_id);
  // Opened again, it is read afresh: nothing of what this data folder saw of its files, and
  // no secret it named, decides anything for another collection meanwhile.
  if (store.id_files) store.id_files->forget_collection(collection_id);
  if (store.vault && store.vault->namers) store.vault->namers->set_named_by(collection_id, {});
  return row;
}

}  // namespace corvanite
