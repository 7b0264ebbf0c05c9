#pragma once
// Checkpoints of the write-ahead log, run by a thread of their own instead of inside the
// commit that makes the log pass its size. SQLite's automatic checkpoint runs in the
// committing call: every thousandth page or so a recorded send would copy the log into
// the database file and wait for the disk twice on its way to its reply. Here the commit
// only notes the log's size (the connection's WAL hook); past kCheckpointPages this
// thread copies the log back with a connection of its own, in two passes:
//   - PASSIVE, without the main connection's lock: the bulk of the log, while the main
//     connection's work goes on and adds to it;
//   - RESTART, under the main connection's lock: the few pages added meanwhile. With the
//     whole log copied and no write going on, the main connection's next write starts the
//     log over from its beginning.
// Without the second pass the log would start over only at a write that began after a
// checkpoint had copied all of it, which steady writes never leave time for: it would grow
// by every write. Under the lock the main connection has no transaction open, so the
// RESTART's hold of the write lock cannot make one of its transactions fail; a send
// that comes meanwhile waits for the lock, as for any other database work.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/util/worker_thread.h"

namespace corvanite {

class DbHandle;

//! Pages in the log past which a checkpoint runs (SQLite's own default threshold).
inline constexpr int kCheckpointPages = 1000;

class WalCheckpointer {
 public:
  //! `path`: the database file; empty for a database without a file (nothing is done).
  //! `main`: the connection whose log this is, whose lock the second pass takes.
  WalCheckpointer(std::string path, std::weak_ptr<DbHandle> main, int pages = kCheckpointPages);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  //! The log holds `pages` after a commit (called by the connection's WAL hook, under the
  //! database lock): past the threshold, wakes the checkpoint thread (started on first use).
  void note_log_pages(int pages);
  //! Checkpoints that copied the log back so far.
  std::uint64_t checkpoints() const noexcept { return done_.load(std::memory_order_acquire); }
  //! Of those, the ones that copied all of it, so that the next write starts it over.
  std::uint64_t restarts() const noexcept { return restarted_.load(std::memory_order_acquire); }
  //! Whether no checkpoint is wanted or running.
  bool settled() const;

 private:
  void run();
  const std::string path_;
  const std::weak_ptr<DbHandle> main_;
  const int pages_;
  bool wanted_ = false;   //!< guarded by the worker's lock
  bool working_ = false;  //!< guarded by the worker's lock
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> restarted_{0};
  //! Started on the first checkpoint wanted; a checkpoint wanted when it stops is dropped.
  WorkerThread worker_{[this] { run(); }};
};

}  // namespace corvanite
