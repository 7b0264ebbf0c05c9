#pragma once
// Writes that meet the database held by another connection (another process, the sqlite3
// shell, a backup tool) past the busy timeout, or its disk full, are kept and tried again
// once a pause has passed, until they are written: the webhook hits, a send's history row
// and its latest response, a data run's record. What they hold in memory meanwhile is
// bounded by the store's own budget (the hits' held bytes; for the history's writes,
// WaitingWrites below), past which a write is given up and its caller told.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"

namespace corvanite {

//! The pause before such a write is tried again (the try itself first waits out the busy
//! timeout; a database that answers at once, "locked" or full, is not asked again sooner).
inline constexpr std::chrono::milliseconds kStoreRetryDelay{250};

//! Whether a write that failed so may succeed when tried again: SQLite's busy or locked
//! database (see is_database_busy), or its full disk, which may have room again later.
bool is_worth_trying_again(const std::exception& error) noexcept;
//! The same for the StorageError a store made of SQLite's exception: the texts SQLite
//! gives those codes, which storage_error_from_sqlite carries as they are.
bool is_worth_trying_again(const CoreError& error) noexcept;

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
