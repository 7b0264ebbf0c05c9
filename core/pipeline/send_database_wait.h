#pragma once
// One send's wait for a database that another program holds. A send writes at several
// points (its script's variables after each phase, the record of an OAuth 2.0 token it
// fetched, its history row and latest response), each tried as every held write is
// (store_retry.h). Once one of them has found the database held to the end of its time,
// the send's later writes make one try each instead of waiting out another busy timeout:
// the send waits for a held database one busy timeout in all. What they cannot write then
// waits for the database (its rows, its token's record) or is told (its script's saves).

#include <atomic>
#include <chrono>

#include "core/error.h"
#include "core/storage/database.h"
#include "core/storage/store_retry.h"

namespace corvanite {

class SendDatabaseWait {
 public:
  //! The tries of the send's next write: for one busy timeout of `db`, as a write whose
  //! caller waits for its answer (answered_within), or a single one once the send has
  //! waited out a busy timeout already.
  HeldWriteTries tries(const DbHandle& db) const noexcept {
    HeldWriteTries tries = HeldWriteTries::answered_within(db);
    if (waited_out()) tries.within = std::chrono::milliseconds(0);
    return tries;
  }
  //! How a write of the send ended: a failure of a database still held spends the wait.
  void note(const CoreError& failure) noexcept {
    if (is_database_held(failure)) waited_out_.store(true, std::memory_order_release);
  }
  bool waited_out() const noexcept { return waited_out_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> waited_out_{false};
};

}  // namespace corvanite
