#include "core/storage/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <exception>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "core/storage/history_rank.h"
#include "core/storage/history_row_sizes.h"
#include "core/storage/stored_read_cache.h"

namespace corvanite {

namespace {

//! The CommitGroup this thread runs, if any.
thread_local CommitGroup* group_of_this_thread = nullptr;

//! Whether SQLite's busy handler may wait on this thread (see NoBusyWait).
thread_local bool busy_wait_off_on_this_thread = false;

//! When the current wait of this thread's busy handler began.
thread_local std::chrono::steady_clock::time_point busy_wait_began;

//! The innermost OneLookAtOtherWrites of this thread, if any.
thread_local OneLookAtOtherWrites* look_of_this_thread = nullptr;

//! The watched tables by name, in the order of WatchedTable.
constexpr std::array<std::string_view, kWatchedTableCount> kWatchedTableNames{"app_settings", "environments"};

}  // namespace

//! The statements the connection keeps, by SQL text.
struct DbHandle::KeptStatements {
  //! Distinct texts kept at most; the road has a handful, so past this a caller is
  //! passing texts it builds, and those are prepared each time.
  static constexpr std::size_t kMaxKept = 64;
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> by_sql;
};

DbHandle::DbHandle(std::unique_ptr<SQLite::Database> db, RowChangeHook earlier)
    : read_cache_(std::make_unique<StoredReadCache>()),
      db_(std::move(db)),
      kept_statements_(std::make_unique<KeptStatements>()) {
  // Every insert, update and delete of a row through this connection, whoever makes it.
  // (SQLite does not call the hook for WITHOUT ROWID tables, for rows that a REPLACE
  // conflict removes, which come with the insert that replaces them, or for a DELETE
  // without WHERE, which nothing here runs on the watched tables.)
  void* earlier_data = sqlite3_update_hook(db_->getHandle(), &DbHandle::on_row_change, this);
  if (earlier_data != nullptr && earlier.call != nullptr) earlier_hook_ = {earlier.call, earlier_data};
  sqlite3_set_authorizer(db_->getHandle(), &DbHandle::on_statement_prepared, this);
  // SQLite's own busy timeout sleeps without a way to end it; this one ends at shutdown.
  sqlite3_busy_handler(db_->getHandle(), &DbHandle::on_busy, this);
}

int DbHandle::on_statement_prepared(void* handle, int action, const char* first, const char*, const char*,
                                    const char*) noexcept {
  auto* self = static_cast<DbHandle*>(handle);
  switch (action) {
    case SQLITE_CREATE_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_ALTER_TABLE:
      // A table renamed, dropped or made may take or give a watched table's name.
      for (auto& version : self->table_versions_) version.fetch_add(1, std::memory_order_acq_rel);
      break;
    case SQLITE_DELETE:
      for (std::size_t i = 0; i < kWatchedTableNames.size(); ++i) {
        if (first != nullptr && kWatchedTableNames[i] == first) {
          self->table_versions_[i].fetch_add(1, std::memory_order_acq_rel);
        }
      }
      break;
    default: break;
  }
  return SQLITE_OK;
}

void DbHandle::on_row_change(void* handle, int operation, const char* database, const char* table,
                             long long rowid) noexcept {
  auto* self = static_cast<DbHandle*>(handle);
  for (std::size_t i = 0; i < kWatchedTableNames.size(); ++i) {
    if (kWatchedTableNames[i] == table) self->table_versions_[i].fetch_add(1, std::memory_order_acq_rel);
  }
  if (self->earlier_hook_.call != nullptr) self->earlier_hook_.call(self->earlier_hook_.data, operation, database, table, rowid);
}
DbHandle::~DbHandle() = default;

KeptStatement::KeptStatement(SQLite::Statement* statement, std::unique_ptr<SQLite::Statement> owned) noexcept
    : statement_(statement), owned_(std::move(owned)) {}

KeptStatement::KeptStatement(KeptStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), owned_(std::move(other.owned_)) {}

KeptStatement::~KeptStatement() {
  if (statement_ == nullptr || owned_) return;
  (void)statement_->tryReset();
  try {
    statement_->clearBindings();
  } catch (const std::exception&) {
  }
}

KeptStatement DbGuard::kept_statement(const std::string& sql) const {
  auto& kept = *handle_->kept_statements_;
  if (auto it = kept.by_sql.find(sql); it != kept.by_sql.end()) return KeptStatement(it->second.get(), nullptr);
  auto statement = std::make_unique<SQLite::Statement>(*handle_->db_, sql);
  if (kept.by_sql.size() >= DbHandle::KeptStatements::kMaxKept) {
    SQLite::Statement* raw = statement.get();
    return KeptStatement(raw, std::move(statement));
  }
  SQLite::Statement* raw = statement.get();
  kept.by_sql.emplace(sql, std::move(statement));
  return KeptStatement(raw, nullptr);
}

OneLookAtOtherWrites::OneLookAtOtherWrites(const std::shared_ptr<DbHandle>& handle) noexcept
    : handle_(handle.get()), outer_(look_of_this_thread) {
  look_of_this_thread = this;
}

OneLookAtOtherWrites::~OneLookAtOtherWrites() { look_of_this_thread = outer_; }

void DbGuard::note_other_connections_writes() const {
  OneLookAtOtherWrites* look = look_of_this_thread;
  while (look != nullptr && look->handle_ != handle_) look = look->outer_;
  if (look != nullptr && look->looked_) return;
  const KeptStatement check = kept_statement("PRAGMA data_version");
  const std::int64_t version = check->executeStep() ? check->getColumn(0).getInt64() : 0;
  if (handle_->other_writes_version_ != 0 && version != handle_->other_writes_version_) {
    for (auto& table : handle_->table_versions_) table.fetch_add(1, std::memory_order_acq_rel);
  }
  handle_->other_writes_version_ = version;
  if (look != nullptr) look->looked_ = true;  // only once the look succeeded
}

DbGuard::DbGuard(DbHandle* handle, std::unique_lock<std::mutex> lock)
    : handle_(handle), lock_(std::move(lock)), uncaught_at_lock_(std::uncaught_exceptions()) {}

DbGuard::DbGuard(DbGuard&& other) noexcept
    : handle_(other.handle_), lock_(std::move(other.lock_)), uncaught_at_lock_(other.uncaught_at_lock_) {
  other.handle_ = nullptr;
}

DbGuard::~DbGuard() {
  if (handle_ == nullptr || !lock_.owns_lock()) return;
  if (std::uncaught_exceptions() > uncaught_at_lock_) handle_->poisoned_ = true;
  settle_connection();
}

void DbGuard::settle_connection() const noexcept {
  sqlite3* connection = handle_->db_->getHandle();
  int reset = 0;
  for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement != nullptr;
       statement = sqlite3_next_stmt(connection, statement)) {
    if (sqlite3_stmt_busy(statement) == 0) continue;
    (void)sqlite3_reset(statement);
    ++reset;
  }
  // Reset first: a transaction ends only once no statement of it still writes.
  const bool open = sqlite3_get_autocommit(connection) == 0;
  if (open) (void)sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
  if (reset > 0 || open) {
    spdlog::warn("database: a holder of the connection left {} statement(s) running{}", reset,
                 open ? " and its transaction open (rolled back)" : "");
  }
}

SQLite::Database& DbGuard::db() const { return *handle_->db_; }

Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle) {
  if (group_of_this_thread != nullptr && group_of_this_thread->handle() == handle.get()) {
    // Once SQLite has rolled the group's transaction back (on a full disk, say), a write
    // would commit on its own and its caller still hear the group's failure: it fails
    // here with the cause, as the group will.
    if (auto rolled_back = group_of_this_thread->rolled_back(); !rolled_back) return std::unexpected(rolled_back.error());
    return DbGuard(handle.get(), std::unique_lock<std::mutex>());
  }
  std::unique_lock lock(handle->mutex_);
  if (handle->poisoned_) {
    lock.unlock();
    return make_error(CoreErrorKind::Internal,
                      "DB lock poisoned: poisoned lock: another task failed inside");
  }
  return DbGuard(handle.get(), std::move(lock));
}

namespace {

const std::string kBeginImmediateSql = "BEGIN IMMEDIATE";
const std::string kCommitSql = "COMMIT";
const std::string kSavepointSql = "SAVEPOINT write_transaction";
const std::string kReleaseSql = "RELEASE write_transaction";

}  // namespace

WriteTransaction::WriteTransaction(SQLite::Database& db)
    : db_(db), nested_(sqlite3_get_autocommit(db.getHandle()) == 0) {
  run(nested_ ? kSavepointSql : kBeginImmediateSql);
}

WriteTransaction::WriteTransaction(const DbGuard& guard)
    : db_(guard.db()), guard_(&guard), nested_(sqlite3_get_autocommit(guard.db().getHandle()) == 0) {
  run(nested_ ? kSavepointSql : kBeginImmediateSql);
}

void WriteTransaction::run(const std::string& sql) {
  if (guard_ == nullptr) {
    db_.exec(sql);
    return;
  }
  const KeptStatement statement = guard_->kept_statement(sql);
  statement->exec();
}

WriteTransaction::~WriteTransaction() {
  if (done_) return;
  sqlite3* connection = db_.getHandle();
  if (nested_) {
    (void)sqlite3_exec(connection, "ROLLBACK TO write_transaction", nullptr, nullptr, nullptr);
    (void)sqlite3_exec(connection, "RELEASE write_transaction", nullptr, nullptr, nullptr);
  } else if (sqlite3_get_autocommit(connection) == 0) {
    (void)sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void WriteTransaction::commit() {
  run(nested_ ? kReleaseSql : kCommitSql);
  done_ = true;
}

CommitGroup::CommitGroup(DbGuard guard) : guard_(std::move(guard)) {}

Result<std::unique_ptr<CommitGroup>> CommitGroup::open(const std::shared_ptr<DbHandle>& handle) {
  if (group_of_this_thread != nullptr) return nullptr;
  auto guard = CORV_TRY(lock_db(handle));
  try {
    guard.kept_statement(kBeginImmediateSql)->exec();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  auto group = std::unique_ptr<CommitGroup>(new CommitGroup(std::move(guard)));
  group_of_this_thread = group.get();
  return group;
}

Status CommitGroup::rolled_back() const {
  if (ended_ || sqlite3_get_autocommit(guard_.db().getHandle()) == 0) return {};
  if (ended_by_) return std::unexpected(*ended_by_);
  if (last_failure_) return std::unexpected(*last_failure_);
  // SQLite ended it without a failure seen here: no code that may pass is known.
  return std::unexpected(CoreError{CoreErrorKind::StorageError, "cannot commit - no transaction is active"});
}

CommitGroup::~CommitGroup() { (void)commit(); }

Status CommitGroup::commit() {
  if (ended_) return outcome_;
  // A transaction that SQLite rolled back itself on an error of one of the callers (a full
  // disk) took their work with it: the group fails with that error, whose code says
  // whether another try may pass (the COMMIT would only say "no transaction is active").
  outcome_ = rolled_back();
  ended_ = true;
  group_of_this_thread = nullptr;
  if (outcome_) {
    try {
      guard_.kept_statement(kCommitSql)->exec();
    } catch (const std::exception& e) {
      outcome_ = std::unexpected(storage_error_from_sqlite(e));
      sqlite3* connection = guard_.db().getHandle();
      if (sqlite3_get_autocommit(connection) == 0) (void)sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  return outcome_;
}

void CommitGroup::roll_back(CoreError why) {
  if (ended_) return;
  ended_ = true;
  group_of_this_thread = nullptr;
  outcome_ = std::unexpected(std::move(why));
  sqlite3* connection = guard_.db().getHandle();
  if (sqlite3_get_autocommit(connection) == 0) (void)sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
}

void CommitGroup::note_failure(const CoreError& error) {
  last_failure_ = error;
  // The failure after which the transaction is no longer open is the one that ended it (a
  // full disk after a refused constraint, which left it open, is what is told).
  if (!ended_by_ && !ended_ && sqlite3_get_autocommit(guard_.db().getHandle()) != 0) ended_by_ = error;
}

bool is_database_held(int sqlite_code) noexcept {
  const int code = sqlite_code & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool is_database_held(const CoreError& error) noexcept {
  return error.kind == CoreErrorKind::StorageError && is_database_held(error.storage_code);
}

bool is_database_busy(const std::exception& error) noexcept {
  const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&error);
  return sqlite_error != nullptr && is_database_held(sqlite_error->getErrorCode());
}

CoreError storage_error_from_sqlite_code(int extended_code) {
  return CoreError{CoreErrorKind::StorageError,
                   fmt::format("Error code {}: {}", extended_code, sqlite3_errstr(extended_code)), extended_code & 0xff};
}

CoreError storage_error_from_sqlite(const std::exception& error) {
  const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&error);
  std::string_view text = error.what();
  CoreError made = text.empty() && sqlite_error != nullptr
                       ? storage_error_from_sqlite_code(sqlite_error->getExtendedErrorCode())
                       : CoreError{CoreErrorKind::StorageError, std::string(text)};
  if (sqlite_error != nullptr) made.storage_code = sqlite_error->getErrorCode() & 0xff;
  // A failure inside a commit group may be what made SQLite end the group's transaction.
  if (group_of_this_thread != nullptr && made.storage_code != 0) group_of_this_thread->note_failure(made);
  return made;
}

NoBusyWait::NoBusyWait() noexcept : before_(std::exchange(busy_wait_off_on_this_thread, true)) {}

NoBusyWait::~NoBusyWait() { busy_wait_off_on_this_thread = before_; }

int DbHandle::on_busy(void* handle, int tries) noexcept {
  auto* self = static_cast<DbHandle*>(handle);
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) busy_wait_began = now;
  if (busy_wait_off_on_this_thread) return 0;
  const auto limit = std::chrono::milliseconds(self->busy_timeout_ms_.load(std::memory_order_relaxed));
  const auto waited = now - busy_wait_began;
  if (waited >= limit) return 0;
  // Short steps at first (a holder that lets go soon is seen soon), then 20 ms; a wait
  // ends at once when the engine stops.
  static constexpr std::array<int, 6> kSteps{1, 2, 5, 10, 15, 20};
  const auto step = std::chrono::milliseconds(kSteps[std::min<std::size_t>(static_cast<std::size_t>(tries), kSteps.size() - 1)]);
  const auto pause = std::min<std::chrono::steady_clock::duration>(step, limit - waited);
  std::unique_lock lock(self->stop_mutex_);
  return self->stopped_waiting_.wait_for(lock, pause, [self] { return self->waits_stopped_; }) ? 0 : 1;
}

void DbHandle::set_busy_timeout(std::chrono::milliseconds timeout) noexcept {
  busy_timeout_ms_.store(static_cast<int>(timeout.count()), std::memory_order_relaxed);
}

bool DbHandle::pause_while_held(std::chrono::milliseconds pause) {
  std::unique_lock lock(stop_mutex_);
  return !stopped_waiting_.wait_for(lock, pause, [this] { return waits_stopped_; });
}

void DbHandle::stop_busy_waits() noexcept {
  {
    std::lock_guard lock(stop_mutex_);
    waits_stopped_ = true;
    busy_waits_stopped_.store(true, std::memory_order_release);
  }
  stopped_waiting_.notify_all();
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

//! Switches the file to write-ahead logging. On a file that is still new, the switch needs
//! a lock SQLite does not wait for through the busy handler (it could deadlock with another
//! connection switching the same file at that moment), so the engine waits here instead,
//! for as long as its busy timeout: two engines starting on one new data folder both open it.
Status enable_wal(SQLite::Database& db, std::chrono::milliseconds busy_timeout) {
  const auto deadline = std::chrono::steady_clock::now() + busy_timeout;
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    try {
      db.exec("PRAGMA journal_mode = 'WAL'");
      return {};
    } catch (const std::exception& e) {
      if (!is_database_busy(e) || std::chrono::steady_clock::now() >= deadline) {
        return make_error(CoreErrorKind::StorageError, fmt::format("Failed to enable WAL mode: {}", e.what()));
      }
    }
    std::this_thread::sleep_for(pause);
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

Result<std::shared_ptr<DbHandle>> open_database(const std::filesystem::path& path,
                                                std::chrono::milliseconds busy_timeout) {
  configure_sqlite_once();
  create_private_file_if_missing(path);
  std::unique_ptr<SQLite::Database> db;
  try {
    db = std::make_unique<SQLite::Database>(
        path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
        static_cast<int>(busy_timeout.count()));
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Failed to open SQLite database '{}': {}", path.string(), e.what()));
  }
  CORV_TRY(enable_wal(*db, busy_timeout));
  // NORMAL in WAL mode: a commit appends its pages to the log without waiting for the
  // disk; the log is synced only when a checkpoint copies it back. A committed send
  // survives the process's end by any means (kill -9 included: its pages are in the
  // system's file cache, which the next opener reads through the log), but a power loss or
  // a system crash may lose the commits since the last checkpoint, never the file's
  // consistency. FULL would sync the log at each commit: a disk flush per recorded send.
  CORV_TRY(exec_pragma(*db, "PRAGMA synchronous = 'NORMAL'", "Failed to set synchronous=NORMAL: {}"));
  // The log starts over once a checkpoint has copied it back (wal_checkpoint.h), and keeps
  // its file: a burst of large rows may leave it longer than usual, and at its next
  // start it is cut back to this size.
  CORV_TRY(exec_pragma(*db, "PRAGMA journal_size_limit = 8388608", "Failed to set journal_size_limit: {}"));
  CORV_TRY(exec_pragma(*db, "PRAGMA foreign_keys = 'ON'", "Failed to enable foreign_keys: {}"));
  CORV_TRY(register_history_rank(db->getHandle()));
  // The history's row-size copy watches the size rows through the update hook that
  // register_history_rank set; the handle takes the hook over and passes every change on.
  auto handle = std::make_shared<DbHandle>(std::move(db), RowChangeHook{&note_row_size_write});
  handle->set_busy_timeout(busy_timeout);
  return handle;
}

}  // namespace corvanite
