#pragma once
// Writes that meet the database held by another connection (another process, the sqlite3
// shell, a backup tool) past the busy timeout, or its disk full, are kept and tried again
// once a pause has passed, until they are written: the webhook hits, a send's history row
// and its latest response, a data run's record. What they hold in memory meanwhile is
// bounded by the store's own budget (the hits' held bytes; for the history's writes,
// WaitingWrites below), past which a write is given up and its caller told.
//
// A send never waits for its rows' tries again: they wait in WaitingWrites' queue, which
// the history's lane tries in their order (wait_for_another_try, history_upkeep.h), each
// try without a busy wait (NoBusyWait), so that the connection's lock is never held for a
// busy timeout per waiting row. A row that comes while others wait joins the queue behind
// them without a try of its own: rows land in the order of their sends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/storage/kept_writes.h"

namespace corvanite {

//! The pause before such a write is tried again (the try itself first waits out the busy
//! timeout; a database that answers at once, "locked" or full, is not asked again sooner).
inline constexpr std::chrono::milliseconds kStoreRetryDelay{250};

//! Whether a write that failed so may succeed when tried again: SQLite's busy or locked
//! database (see is_database_busy), or its full disk, which may have room again later.
bool is_worth_trying_again(const std::exception& error) noexcept;
//! The same for the StorageError a store made of SQLite's exception: decided by the
//! result code it carries (storage_code), never by its text.
bool is_worth_trying_again(const CoreError& error) noexcept;

//! A write that met the database held, waiting in WaitingWrites' queue for its turn.
struct WaitingWrite {
  //! What it writes, for the log line of one given up ("history entry of GET <url>").
  std::string what;
  //! The bytes it holds in memory.
  std::uint64_t bytes = 0;
  //! One try, on the history's lane.
  std::move_only_function<Status()> write;
  //! Its entry in the file of writes kept aside when the engine stops (kept_writes.h).
  std::move_only_function<KeptWrite()> keep_aside;
};

//! Waits `delay` on the calling coroutine's executor: false when the wait was cancelled
//! (its owner stops), and the write is then given up.
boost::asio::awaitable<bool> pause_before_next_try(std::chrono::milliseconds delay);

//! The history's writes that wait for another try, within the history's own bounds: at
//! most as many as the history keeps entries (kHistoryEntriesKept), holding at most as
//! many bytes as it keeps of offloaded bodies (kHistoryOffloadBudget). Shared by every
//! copy of the storage (HistoryUpkeep).
class WaitingWrites {
 public:
  class Place;
  //! A place for one more write of `bytes` bytes: empty when the writes already waiting
  //! would pass the bounds. The place is given back when it goes.
  static Place take(const std::shared_ptr<WaitingWrites>& writes, std::uint64_t bytes);

  std::uint64_t count() const noexcept { return count_.load(std::memory_order_relaxed); }
  std::uint64_t bytes() const noexcept { return bytes_.load(std::memory_order_relaxed); }

  //! Queues `write` behind the writes waiting, within the bounds; false (and it is given
  //! up) past them.
  bool add(WaitingWrite write);
  //! Whether writes wait in the queue.
  bool queued() const;
  //! Tries the queued writes in their order: one written leaves the queue, one that fails
  //! otherwise is given up (logged with what it was), and the first that meets the
  //! database held again ends the round. Returns whether writes still wait.
  bool try_queued();
  //! Takes every write still waiting (the engine stops: they are kept aside).
  std::vector<WaitingWrite> take_queued();
  //! Claims the next round of tries for the caller, who schedules it: false when one is on
  //! its way already.
  bool claim_round() noexcept { return !round_scheduled_.exchange(true); }
  //! The claimed round is done: the next write to wait claims one again.
  void end_round() noexcept { round_scheduled_.store(false); }

  WaitingWrites() = default;
  //! Logs the writes still queued, which are dropped with it (none are once the engine
  //! kept them aside at its stop).
  ~WaitingWrites();
  WaitingWrites(const WaitingWrites&) = delete;
  WaitingWrites& operator=(const WaitingWrites&) = delete;

  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept;
    Place& operator=(Place&& other) noexcept;
    ~Place();
    explicit operator bool() const noexcept { return writes_ != nullptr; }

   private:
    friend class WaitingWrites;
    Place(std::shared_ptr<WaitingWrites> writes, std::uint64_t bytes) noexcept
        : writes_(std::move(writes)), bytes_(bytes) {}
    void give_back() noexcept;
    std::shared_ptr<WaitingWrites> writes_;
    std::uint64_t bytes_ = 0;
  };

 private:
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> bytes_{0};
  //! Whether a round of tries is on its way.
  std::atomic<bool> round_scheduled_{false};
  //! Guards the queue; held through a round of tries (each fails at once while held).
  mutable std::mutex queue_mutex_;
  std::deque<std::pair<WaitingWrite, Place>> queue_;
};

//! Tries a write that failed (`failed`) again, a pause before each try, for as long as it
//! fails in a way that may pass (is_worth_trying_again) and the pause is not cancelled:
//! `try_again` is the next try (an awaitable of Status). The write holds a place of `bytes`
//! among the waiting writes while it waits; without one, `failed` is the outcome at once,
//! as is a first try that passed or failed otherwise.
//! Every parameter is taken by value: the coroutine starts only once it is awaited.
template <class TryAgain>
boost::asio::awaitable<Status> write_again_while_held(Status failed, std::shared_ptr<WaitingWrites> waiting,
                                                      std::uint64_t bytes, TryAgain try_again) {
  if (failed || !is_worth_trying_again(failed.error())) co_return failed;
  const WaitingWrites::Place place = WaitingWrites::take(waiting, bytes);
  if (!place) co_return failed;
  while (!failed && is_worth_trying_again(failed.error())) {
    if (!co_await pause_before_next_try(kStoreRetryDelay)) break;
    auto next = try_again();  // named before the co_await: GCC 12 destroys such temporaries twice
    failed = co_await std::move(next);
  }
  co_return failed;
}

}  // namespace corvanite
