#include "core/storage/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <fmt/core.h>
#include <sqlite3.h>

#include "core/storage/history_rank.h"

namespace corvanite {

DbHandle::DbHandle(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)) {}
DbHandle::~DbHandle() = default;

DbGuard::DbGuard(DbHandle* handle, std::unique_lock<std::mutex> lock)
    : handle_(handle), lock_(std::move(lock)), uncaught_at_lock_(std::uncaught_exceptions()) {}

DbGuard::DbGuard(DbGuard&& other) noexcept
    : handle_(other.handle_), lock_(std::move(other.lock_)), uncaught_at_lock_(other.uncaught_at_lock_) {
  other.handle_ = nullptr;
}

DbGuard::~DbGuard() {
  if (handle_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_lock_) {
    handle_->poisoned_ = true;
  }
}

SQLite::Database& DbGuard::db() const { return *handle_->db_; }

Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle) {
  std::unique_lock lock(handle->mutex_);
  if (handle->poisoned_) {
    lock.unlock();
    return make_error(CoreErrorKind::Internal,
                      "DB lock poisoned: poisoned lock: another task failed inside");
  }
  return DbGuard(handle.get(), std::move(lock));
}

CoreError storage_error_from_sqlite_code(int extended_code) {
  return CoreError{CoreErrorKind::StorageError,
                   fmt::format("Error code {}: {}", extended_code, sqlite3_errstr(extended_code))};
}

CoreError storage_error_from_sqlite(const std::exception& error) {
  std::string_view text = error.what();
  if (text.empty()) {
    if (const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&error)) {
      return storage_error_from_sqlite_code(sqlite_error->getExtendedErrorCode());
    }
  }
  return CoreError{CoreErrorKind::StorageError, std::string(text)};
}

CoreError storage_error_no_rows() {
  return CoreError{CoreErrorKind::StorageError, "Query returned no rows"};
}

namespace {

// SQLite creates a missing file with the process umask; the database holds history
// and settings, so it is created private to the user before SQLite sees it.
void create_private_file_if_missing(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

Status exec_pragma(SQLite::Database& db, const char* sql, const char* failure_template) {
  try {
    db.exec(sql);
    return {};
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::StorageError, fmt::format(fmt::runtime(failure_template), e.what()));
  }
}

//! By default SQLite gives each connection 20 page-cache slots in one allocation and
//! touches every slot as it makes them: a page fault apiece before the first query, when
//! a start-up reads a handful of pages. Without it, slots are allocated as pages are read.
//! SQLite takes this only before it initialises, which the first open does.
void configure_sqlite_once() {
  static const bool configured = [] {
    (void)sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace

Result<std::shared_ptr<DbHandle>> open_database(const std::filesystem::path& path) {
  configure_sqlite_once();
  create_private_file_if_missing(path);
  std::unique_ptr<SQLite::Database> db;
  try {
    db = std::make_unique<SQLite::Database>(
        path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
        5000);
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Failed to open SQLite database '{}': {}", path.string(), e.what()));
  }
  CORV_TRY(exec_pragma(*db, "PRAGMA journal_mode = 'WAL'", "Failed to enable WAL mode: {}"));
  CORV_TRY(exec_pragma(*db, "PRAGMA synchronous = 'NORMAL'", "Failed to set synchronous=NORMAL: {}"));
  CORV_TRY(exec_pragma(*db, "PRAGMA foreign_keys = 'ON'", "Failed to enable foreign_keys: {}"));
  CORV_TRY(register_history_rank(db->getHandle()));
  return std::make_shared<DbHandle>(std::move(db));
}

}  // namespace corvanite
