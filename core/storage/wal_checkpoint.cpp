#include "core/storage/wal_checkpoint.h"

#include <sqlite3.h>

#include "core/storage/database.h"

namespace corvanite {

WalCheckpointer::WalCheckpointer(std::string path, std::weak_ptr<DbHandle> main, int pages)
    : path_(std::move(path)), main_(std::move(main)), pages_(pages) {}

WalCheckpointer::~WalCheckpointer() { worker_.stop(); }

void WalCheckpointer::note_log_pages(int pages) {
  if (pages < pages_ || path_.empty()) return;
  // Every commit past the threshold comes here until the log starts over: the thread,
  // woken by the first since it last took a checkpoint, finds one wanted for them all.
  (void)worker_.hand_over([this] { wanted_ = true; });
}

bool WalCheckpointer::settled() const {
  const auto lock = worker_.lock();
  return !wanted_ && !working_;
}

void WalCheckpointer::run() {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(connection);
    connection = nullptr;  // nothing to checkpoint with: the log grows until the process ends
  }
  // A connection learns that the file is in WAL mode at its first read, and until then a
  // checkpoint on it copies nothing (and says so with a log of -1 frames): it reads first
  // (again at the next checkpoint if that read failed).
  bool read_once = false;
  auto lock = worker_.lock();
  for (;;) {
    if (!worker_.wait(lock, [this] { return wanted_; })) break;
    wanted_ = false;
    working_ = true;
    lock.unlock();
    if (connection != nullptr && !read_once) {
      read_once = sqlite3_exec(connection, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (connection != nullptr && read_once) {
      int log_frames = 0, copied = 0;
      // PASSIVE copies what no reader still needs and never waits (this connection has no
      // busy handler): what it leaves is for the second pass, or the next checkpoint.
      if (sqlite3_wal_checkpoint_v2(connection, "main", SQLITE_CHECKPOINT_PASSIVE, &log_frames, &copied) ==
              SQLITE_OK &&
          log_frames >= 0) {
        done_.fetch_add(1, std::memory_order_acq_rel);
        // The rest under the main connection's lock. Another process reading the log
        // (the sqlite3 shell) makes the RESTART give up at once, copying what it may.
        if (auto main = main_.lock()) {
          if (auto guard = lock_db(main)) {
            if (sqlite3_wal_checkpoint_v2(connection, "main", SQLITE_CHECKPOINT_RESTART, &log_frames, &copied) ==
                    SQLITE_OK &&
                log_frames >= 0 && copied == log_frames) {
              restarted_.fetch_add(1, std::memory_order_acq_rel);
            }
          }
        }
      }
    }
    lock.lock();
    working_ = false;
  }
  lock.unlock();
  // Not the last connection to the file, so closing it checkpoints nothing.
  if (connection != nullptr) sqlite3_close(connection);
}

}  // namespace corvanite
