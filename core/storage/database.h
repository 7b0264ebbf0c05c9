#pragma once
// The process's single SQLite connection behind one lock that can be poisoned.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"

namespace SQLite {
class Database;
class Statement;
}

namespace corvanite {

class DbHandle;
class DbGuard;
class StoredReadCache;

//! A callback of SQLite's update hook with its data: what the connection's hook passes
//! every row change on to.
struct RowChangeHook {
  void (*call)(void* data, int operation, const char* database, const char* table, long long rowid) = nullptr;
  void* data = nullptr;
};

//! The tables whose reads are kept between their writes (stored_read_cache.h).
enum class WatchedTable : std::uint8_t { AppSettings, Environments };
inline constexpr std::size_t kWatchedTableCount = 2;
Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle);

//! The connection and its lock. A holder that unwinds by exception while holding
//! the lock poisons it for the rest of the process: the half-done work may have left
//! the engine's own state in a way nobody should build on. A failed SQLite call is not
//! such a fault but an error value: every holder catches SQLite's exceptions inside the
//! guard's scope and returns them as StorageError (storage_error_from_sqlite). The guard
//! cannot tell them apart itself (a destructor learns only that some exception is passing,
//! never which), so one that let SQLite's exception cross it would poison the lock on a
//! mere "database is locked".
class DbHandle {
 public:
  //! Takes the connection's update hook over; a hook set before (whose callback is
  //! `earlier.call`) still gets every change.
  explicit DbHandle(std::unique_ptr<SQLite::Database> db, RowChangeHook earlier = {});
  ~DbHandle();
  DbHandle(const DbHandle&) = delete;
  DbHandle& operator=(const DbHandle&) = delete;

  //! Row changes of the table made through this connection since it opened, counted by
  //! its update hook as each row changes (a change rolled back later counts too: a kept
  //! read is then read again for nothing, never kept stale). Read without the lock.
  std::uint64_t table_version(WatchedTable table) const noexcept {
    return table_versions_[static_cast<std::size_t>(table)].load(std::memory_order_acquire);
  }
  //! Reads of the watched tables kept between their writes.
  StoredReadCache& read_cache() const noexcept { return *read_cache_; }

  //! How long a statement that finds the database held by another connection waits for
  //! it before it fails "database is locked" (open_database sets kDatabaseBusyTimeout).
  void set_busy_timeout(std::chrono::milliseconds timeout) noexcept;
  std::chrono::milliseconds busy_timeout() const noexcept {
    return std::chrono::milliseconds(busy_timeout_ms_.load(std::memory_order_relaxed));
  }
  //! Waits `pause` without the lock, between tries that met the database held: false
  //! (at once) when stop_busy_waits was called.
  bool pause_while_held(std::chrono::milliseconds pause);
  //! Whether stop_busy_waits was called: no wait for a held database may begin.
  bool busy_waits_stopped() const noexcept { return busy_waits_stopped_.load(std::memory_order_acquire); }
  //! Ends every wait for a held database now and from now on, at once: the engine is
  //! stopping, and no thread of it may sleep in the busy timeout meanwhile.
  void stop_busy_waits() noexcept;

 private:
  //! The connection's busy handler: waits in short steps for at most the busy timeout,
  //! not at all on a thread in a NoBusyWait or once stop_busy_waits was called.
  static int on_busy(void* handle, int tries) noexcept;
  static void on_row_change(void* handle, int operation, const char* database, const char* table,
                            long long rowid) noexcept;
  //! The connection's authorizer: allows everything, and counts as a change of the
  //! watched tables what the update hook does not see (a schema change; a DELETE, which
  //! SQLite may carry out by emptying the table at once).
  static int on_statement_prepared(void* handle, int action, const char* first, const char* second,
                                   const char* database, const char* trigger) noexcept;
  std::array<std::atomic<std::uint64_t>, kWatchedTableCount> table_versions_{};
  std::atomic<int> busy_timeout_ms_{5000};
  std::mutex stop_mutex_;
  std::condition_variable stopped_waiting_;
  bool waits_stopped_ = false;  //!< guarded by stop_mutex_
  std::atomic<bool> busy_waits_stopped_{false};  //!< the same, read without the mutex
  //! The last `PRAGMA data_version` seen (guarded by mutex_); 0 before the first check.
  std::int64_t other_writes_version_ = 0;
  std::unique_ptr<StoredReadCache> read_cache_;
  RowChangeHook earlier_hook_;
  friend class DbGuard;
  friend Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle);
  std::mutex mutex_;
  bool poisoned_ = false;  //!< guarded by mutex_
  std::unique_ptr<SQLite::Database> db_;
  //! Statements prepared once and kept; declared after the connection, so finalized first.
  struct KeptStatements;
  std::unique_ptr<KeptStatements> kept_statements_;
};

//! A statement of the connection prepared once and kept (DbGuard::kept_statement), for
//! the holder of the lock only. When this goes the statement is reset and its bindings
//! cleared, so that it never keeps a read open or a value bound.
class KeptStatement {
 public:
  KeptStatement(SQLite::Statement* statement, std::unique_ptr<SQLite::Statement> owned) noexcept;
  KeptStatement(KeptStatement&& other) noexcept;
  KeptStatement& operator=(KeptStatement&&) = delete;
  ~KeptStatement();
  SQLite::Statement& operator*() const noexcept { return *statement_; }
  SQLite::Statement* operator->() const noexcept { return statement_; }

 private:
  SQLite::Statement* statement_;
  std::unique_ptr<SQLite::Statement> owned_;  //!< one not kept (the connection keeps enough)
};

//! Holds the database lock; releases it when destroyed. Never hold one across a co_await.
//! The guard that took the lock leaves the connection as the next holder needs it before
//! letting it go, whatever path its holder left by: a statement still stepping is reset
//! (one left so, say a write that SQLite answered "database is locked" midway, would keep
//! every later COMMIT failing with "SQL statements in progress" and every later statement
//! outside a transaction writing into one that never commits), and a transaction still
//! open is rolled back.
class DbGuard {
 public:
  DbGuard(DbGuard&& other) noexcept;
  DbGuard& operator=(DbGuard&&) = delete;
  DbGuard(const DbGuard&) = delete;
  ~DbGuard();

  SQLite::Database& db() const;
  SQLite::Database* operator->() const { return &db(); }
  //! The statement of this SQL text, prepared on the first call and kept by the
  //! connection: for the statements of the send road, which run on every send. Throws
  //! SQLite's exception when the text does not prepare. Use it while this guard is held.
  KeptStatement kept_statement(const std::string& sql) const;
  //! Counts a commit that another connection (another process, the sqlite3 shell) made
  //! since the last call as a change of every watched table: the update hook sees only
  //! this connection's own changes. Throws SQLite's exception when the check fails.
  void note_other_connections_writes() const;

 private:
  friend Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle);
  friend class CommitGroup;
  DbGuard(DbHandle* handle, std::unique_lock<std::mutex> lock);
  //! Resets what is still stepping and rolls back what is still open (see the class).
  void settle_connection() const noexcept;
  DbHandle* handle_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_at_lock_;
};

//! While one lives on a thread, the kept reads of the handle made on that thread look at
//! other connections' commits once, at the first of them, instead of once each: reads made
//! together for one purpose (a send's preparation) see those commits as they stood when
//! the first was made, as if they had come a moment later. Writes through this connection
//! are seen at once all the same (the update hook counts them). Nests; never hold one
//! across a co_await.
class OneLookAtOtherWrites {
 public:
  explicit OneLookAtOtherWrites(const std::shared_ptr<DbHandle>& handle) noexcept;
  ~OneLookAtOtherWrites();
  OneLookAtOtherWrites(const OneLookAtOtherWrites&) = delete;
  OneLookAtOtherWrites& operator=(const OneLookAtOtherWrites&) = delete;

 private:
  friend class DbGuard;
  const DbHandle* handle_;
  bool looked_ = false;
  OneLookAtOtherWrites* outer_;
};

//! Takes the lock; fails only when it is poisoned, with Internal
//! "DB lock poisoned: poisoned lock: another task failed inside". On a thread that runs
//! a CommitGroup of the handle, the group's lock (a guard that does not release it).
Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle);

//! A write transaction that takes the write lock as it begins (BEGIN IMMEDIATE), so that it
//! never has to turn a read into a write halfway: a transaction that began by reading would
//! fail at its first write if another connection (the checkpoint thread's, another
//! process's) wrote or held the write lock meanwhile, where waiting for the lock at the
//! beginning only waits. Inside a transaction already open on the connection (a commit
//! group of the database lane) it is a savepoint of it. Rolled back unless committed.
//! Throws SQLite's exception when it cannot begin, or commit.
class WriteTransaction {
 public:
  explicit WriteTransaction(SQLite::Database& db);
  //! The same, with its BEGIN and COMMIT (or its savepoint's) kept by the guard's
  //! connection: for the transactions of the send road, which run on every send.
  explicit WriteTransaction(const DbGuard& guard);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit();

 private:
  //! Runs the statement: kept by the guard's connection when there is one.
  void run(const std::string& sql);
  SQLite::Database& db_;
  const DbGuard* guard_ = nullptr;
  bool nested_ = false;
  bool done_ = false;
};

//! One transaction for the work of several callers on one thread (the database lane's
//! batches): holds the lock, begins the transaction, and until it ends every lock_db of
//! the handle on this thread gives a guard on the same lock (which does not release it),
//! so that each caller's writes join it. Work on other threads waits for the lock.
//! A group that does not commit (its COMMIT fails, or SQLite ended its transaction on an
//! error of one of its callers) says so to whoever opened it, and only to them: the
//! database lane's batch runner fails its batch with its own group's outcome.
class CommitGroup {
 public:
  //! Nothing (null) when this thread runs a group already, whose transaction takes the
  //! work. The error when the lock is poisoned or the transaction does not begin (its
  //! StorageError carries SQLite's code: a held database is SQLITE_BUSY).
  static Result<std::unique_ptr<CommitGroup>> open(const std::shared_ptr<DbHandle>& handle);
  //! Commits (rolls back when the commit fails) and lets the lock go.
  ~CommitGroup();
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;

  //! Commits now: StorageError with SQLite's text when the work of the group is not
  //! committed. The first call decides; later ones repeat its outcome.
  Status commit();
  //! Rolls the group's work back now (one of its callers failed halfway), and ends it:
  //! a later commit says `why`.
  void roll_back(CoreError why);

 private:
  friend Result<DbGuard> lock_db(const std::shared_ptr<DbHandle>& handle);
  friend CoreError storage_error_from_sqlite(const std::exception& error);
  explicit CommitGroup(DbGuard guard);
  const DbHandle* handle() const noexcept { return guard_.handle_; }
  //! The failure that ended the group's transaction, when SQLite rolled it back itself.
  Status rolled_back() const;
  //! Notes a SQLite failure seen on this thread while the group is open: the one after
  //! which its transaction was no longer open is the one that ended it.
  void note_failure(const CoreError& error);
  DbGuard guard_;
  bool ended_ = false;
  Status outcome_;
  std::optional<CoreError> ended_by_;
  std::optional<CoreError> last_failure_;
};

//! While one lives on a thread, a statement of that thread that finds the database held
//! fails at once ("database is locked", SQLITE_BUSY) instead of waiting out the busy
//! timeout: for tries again of writes that wait already, which must not hold the
//! connection's lock, and so every reader, for a busy timeout each. Nests.
class NoBusyWait {
 public:
  NoBusyWait() noexcept;
  ~NoBusyWait();
  NoBusyWait(const NoBusyWait&) = delete;
  NoBusyWait& operator=(const NoBusyWait&) = delete;

 private:
  bool before_;
};

//! A failed SQLite call as StorageError carrying SQLite's own message and its primary
//! result code (storage_code).
CoreError storage_error_from_sqlite(const std::exception& error);
//! SQLite's extended result code without a message: "Error code {}: {}".
CoreError storage_error_from_sqlite_code(int extended_code);
//! A single-row query that found no row.
CoreError storage_error_no_rows();

//! Whether SQLite's result code (primary or extended) says "the database is held by
//! another connection": SQLITE_BUSY or SQLITE_LOCKED, a database that no try saw free.
//! The one test of "held": the work may succeed when tried again, where any other failure
//! would fail the same way. The forms below read the code from what failed.
bool is_database_held(int sqlite_code) noexcept;
//! A StorageError whose code (storage_code, never its text) says the database is held.
bool is_database_held(const CoreError& error) noexcept;
//! SQLite's exception whose code says the database is held.
bool is_database_busy(const std::exception& error) noexcept;

//! How long a statement that finds the database locked by another connection retries
//! before it fails with "database is locked".
inline constexpr std::chrono::milliseconds kDatabaseBusyTimeout{5000};

//! Opens (creating when missing, mode 0600) the database file read-write with the busy
//! timeout (kDatabaseBusyTimeout; tests give less), then sets WAL, synchronous NORMAL, the
//! log's size limit and foreign keys on.
Result<std::shared_ptr<DbHandle>> open_database(const std::filesystem::path& path,
                                                std::chrono::milliseconds busy_timeout = kDatabaseBusyTimeout);

}  // namespace corvanite
