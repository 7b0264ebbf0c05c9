#pragma once
// The process's single SQLite connection behind one lock that can be poisoned.

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/error.h"

namespace SQLite {
class Database;
}

namespace corvanite {

class DbHandle;
class DbGuard;
Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle);

//! The connection and its lock. A holder that unwinds by exception while holding
//! the lock poisons it for the rest of the process: the half-done work may have left
//! the connection in a state nobody should build on.
class DbHandle {
 public:
  explicit DbHandle(std::unique_ptr<SQLite::Database> db);
  ~DbHandle();
  DbHandle(const DbHandle&) = delete;
  DbHandle& operator=(const DbHandle&) = delete;

 private:
  friend class DbGuard;
  friend Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle);
  std::mutex mutex_;
  bool poisoned_ = false;  //!< guarded by mutex_
  std::unique_ptr<SQLite::Database> db_;
};

//! Holds the database lock; releases it when destroyed. Never hold one across a co_await.
class DbGuard {
 public:
  DbGuard(DbGuard&& other) noexcept;
  DbGuard& operator=(DbGuard&&) = delete;
  DbGuard(const DbGuard&) = delete;
  ~DbGuard();

  SQLite::Database& db() const;
  SQLite::Database* operator->() const { return &db(); }

 private:
  friend Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle);
  DbGuard(DbHandle* handle, std::unique_lock<std::mutex> lock);
  DbHandle* handle_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_at_lock_;
};

//! Takes the lock; fails only when it is poisoned, with Internal
//! "DB lock poisoned: poisoned lock: another task failed inside".
Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle);

//! A failed SQLite call as StorageError carrying SQLite's own message.
CoreError storage_error_from_sqlite(const std::exception& error);
//! SQLite's extended result code without a message: "Error code {}: {}".
CoreError storage_error_from_sqlite_code(int extended_code);
//! A single-row query that found no row.
CoreError storage_error_no_rows();

//! Opens (creating when missing, mode 0600) the database file read-write with a
//! 5000 ms busy timeout, then sets WAL, synchronous NORMAL and foreign keys on.
Result<std::shared_ptr<DbHandle>> open_database(const std::filesystem::path& path);

}  // namespace corvanite
