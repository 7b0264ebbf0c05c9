#pragma once
// Checkpoints of the write-ahead log, run by a thread of their own instead of inside the
// commit that makes the log pass its size. SQLite's automatic checkpoint runs in the
// committing call: every thousandth page or so a recorded send would copy the log into
// the database file and wait for the disk twice on its way to its reply. Here the commit
// only notes the log's size (the connection's WAL hook); past kCheckpointPages this
// thread copies the log back with a connection of its own in PASSIVE mode, which takes no
// lock that a writer or a reader of the main connection waits for: the main connection's
// work goes on meanwhile, and its next write starts the log over once all of it is copied.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace corvanite {

//! Pages in the log past which a checkpoint runs (SQLite's own default threshold).
inline constexpr int kCheckpointPages = 1000;

class WalCheckpointer {
 public:
  //! `path`: the database file; empty for a database without a file (nothing is done).
  explicit WalCheckpointer(std::string path, int pages = kCheckpointPages);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  //! The log holds `pages` after a commit (called by the connection's WAL hook, under the
  //! database lock): past the threshold, wakes the checkpoint thread (started on first use).
  void note_log_pages(int pages);
  //! Checkpoints that copied the log back so far.
  std::uint64_t checkpoints() const noexcept { return done_.load(std::memory_order_acquire); }

 private:
  void run();
  const std::string path_;
  const int pages_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;    //!< guarded by mutex_
  bool stopping_ = false;  //!< guarded by mutex_
  std::thread thread_;     //!< started under mutex_ on the first checkpoint wanted
  std::atomic<std::uint64_t> done_{0};
};

}  // namespace corvanite
