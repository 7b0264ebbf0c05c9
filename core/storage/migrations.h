#pragma once
// The schema: numbered migration scripts; the database's user_version counts those applied.

#include <span>
#include <string_view>

#include "core/error.h"

namespace SQLite {
class Database;
}

namespace corvanite {

inline constexpr int kSchemaVersion = 22;

//! The scripts in order; entry i is migration i + 1.
std::span<const std::string_view> migration_scripts();

//! Brings the database to kSchemaVersion in one transaction, or refuses a newer file.
//! Failure: StorageError "SQLite migration failed: <what failed>"; the file keeps its version.
Status run_migrations(SQLite::Database& db);

//! PRAGMA user_version.
Result<int> schema_version(SQLite::Database& db);

}  // namespace corvanite
