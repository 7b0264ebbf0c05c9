#pragma once
// The storage handle every store and server holds a copy of.

#include <filesystem>
#include <memory>

#include "core/storage/database.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

struct HistoryUpkeep;

struct Storage {
  std::shared_ptr<DbHandle> db;            //!< the process's single connection and its lock
  std::filesystem::path db_path;           //!< corvanite.db in the data directory
  std::filesystem::path responses_dir;     //!< offloaded response bodies
  SecretVault vault;                       //!< shared keychain access and its map
  //! What history inserts leave to be done after they return (null: they leave nothing).
  std::shared_ptr<HistoryUpkeep> history_upkeep;
};

//! A copy sharing the connection and the vault's map (paths are copied).
inline Storage clone_storage(const Storage& storage) { return storage; }

inline Result<DbGuard> lock_db(const Storage& storage) { return lock_db(storage.db); }

}  // namespace corvanite
