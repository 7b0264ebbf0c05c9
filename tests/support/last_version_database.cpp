/*
 * Rolls an existing database back to schema version 20 by dropping three tables and resetting
 * `user_version`.
 */
#include "tests/support/last_version_database.h"

#include <SQLiteCpp/Database.h>

namespace corvanite::testing {

void make_database_of_last_version(const std::filesystem::path& db_path) {
  // Without OPEN_CREATE, a missing file throws.
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  db.exec("DROP TABLE IF EXISTS keychain_adoption; DROP TABLE IF EXISTS data_folder_identity; "
          "DROP TABLE IF EXISTS collection_id_folders; PRAGMA user_version = 20;");
}

}  // namespace corvanite::testing
