/*
 * Settles which collection id a folder may open under, from two tables: the registry rows, and the
 * id records that can outlive them. The lookups take the database lock themselves and turn
 * exceptions into error results. The two writers take an open database instead, so that they join
 * the caller's transaction, and let exceptions through to it.
 */
#include "core/storage/collections_fs/collection_id_folders.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "core/storage/collections_fs/collection_folder_overlap.h"
#include "core/storage/storage.h"

namespace corvanite {

namespace {

//! The folder recorded for the id, if any.
Result<std::optional<std::string>> recorded_folder(const Storage& storage, std::string_view id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), "SELECT directory_path FROM collection_id_folders WHERE collection_id = ?1");
    query.bind(1, std::string(id));
    // No row is a successful, empty answer, kept apart from a failed query.
    if (!query.executeStep()) return std::optional<std::string>();
    return std::optional<std::string>(query.getColumn(0).getString());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

//! The folder the registry row of the id names, if there is one.
Result<std::optional<std::string>> registered_folder(const Storage& storage, std::string_view id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), "SELECT directory_path FROM collections_registry WHERE id = ?1");
    query.bind(1, std::string(id));
    if (!query.executeStep()) return std::optional<std::string>();
    return std::optional<std::string>(query.getColumn(0).getString());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

}  // namespace

// Consults the record alone: an id with no record passes even if a registry row names another
// folder.
Result<bool> collection_id_is_folders(const Storage& storage, std::string_view id, std::string_view folder_text) {
  const std::optional<std::string> recorded = CORV_TRY(recorded_folder(storage, id));
  return !recorded || same_folder(*recorded, folder_text);
}

Result<bool> collection_id_ever_registered(const Storage& storage, std::string_view id) {
  return CORV_TRY(recorded_folder(storage, id)).has_value() || CORV_TRY(registered_folder(storage, id)).has_value();
}

// Reads the registry row only, so a removed collection gives none even while its id record
// remains.
Result<std::optional<std::string>> collection_registered_at(const Storage& storage, std::string_view id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), "SELECT created_at FROM collections_registry WHERE id = ?1");
    query.bind(1, std::string(id));
    if (!query.executeStep()) return std::optional<std::string>();
    return std::optional<std::string>(query.getColumn(0).getString());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

// With 'api' recorded for folder /a and nothing else stored, folder /b fails at n = 1 and gets
// 'api-2', while /a gets 'api' back. The id is only found, not reserved: nothing is written here.
Result<std::string> collection_id_of_its_own(const Storage& storage, std::string_view base,
                                             std::string_view folder_text) {
  for (std::size_t n = 1;; ++n) {
    std::string id = n == 1 ? std::string(base) : fmt::format("{}-{}", base, n);
    if (!CORV_TRY(collection_id_is_folders(storage, id, folder_text))) continue;
    // Without a record the check above lets the id through, so a row that names another folder has
    // to rule it out here.
    const std::optional<std::string> registered = CORV_TRY(registered_folder(storage, id));
    if (!registered || same_folder(*registered, folder_text)) return id;
  }
}

bool record_collection_id_folder(SQLite::Database& db, std::string_view id, std::string_view folder_text) {
  SQLite::Statement insert(db,
                           "INSERT INTO collection_id_folders (collection_id, directory_path) VALUES (?1, ?2) ON "
                           "CONFLICT(collection_id) DO NOTHING");
  insert.bind(1, std::string(id));
  insert.bind(2, std::string(folder_text));
  // On a conflict no row changes and the count is 0, so recording the same folder twice also gives
  // false. True means this call made the record, which is the case where undoing may forget it.
  return insert.exec() > 0;
}

// An id without a record deletes nothing and raises no error.
void forget_collection_id_folder(SQLite::Database& db, std::string_view id) {
  SQLite::Statement remove(db, "DELETE FROM collection_id_folders WHERE collection_id = ?1");
  remove.bind(1, std::string(id));
  remove.exec();
}

}  // namespace corvanite
