#pragma once
// A data folder's database as the last version left it (schema version 20: before entries
// that record no owner were taken by theirs, and before the database kept the data
// folder's id), so that the next start is the first after the upgrade.

#include <filesystem>

namespace corvanite::testing {

//! Turns `db_path` (closed) back into the last version's: what this version's migrations 21
//! and 22 made is gone and the file says version 20.
void make_database_of_last_version(const std::filesystem::path& db_path);

}  // namespace corvanite::testing
