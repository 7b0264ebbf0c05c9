#pragma once
// Writing to a database that another program (the sqlite3 shell, a backup tool, a database
// browser) may hold, in one way for every writer: HeldWriteTries decides, and
// write_while_held (a coroutine) or write_while_held_here (blocking) carries it out.
//   - Each try runs with no busy wait of SQLite's (NoBusyWait): a held database fails it at
//     once, so the connection's lock, and every reader and send behind it, is held only
//     while the try runs, never for the wait.
//   - Between tries nothing is held: the coroutine form pauses on a timer, so no io thread
//     or blocking worker sleeps; the blocking form is for callers that block anyway.
//   - A write whose caller waits for its answer (a command, a send's first try) stops
//     after one busy timeout, answering "database is locked" as SQLite's own wait would; a
//     write kept until written (webhook hits, a send's rows, a data run's record) goes on,
//     a longer pause apart, within the history's budget of what waits (WaitingWrites).
// A body tried again must leave nothing half-done when a try fails: it runs again whole.
//
// A send never waits for its rows' later tries: they wait in WaitingWrites' queue, which
// the history's lane tries in their order (wait_for_another_try, history_upkeep.h), each
// try without a busy wait. A row that comes while others wait joins the queue behind
// them without a try of its own: rows land in the order of their sends.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/runtime/blocking.h"
#include "core/storage/database.h"
#include "core/storage/kept_writes.h"
#include "core/storage/record_locks.h"

namespace corvanite {

//! The pause between two tries of a write kept until written. Each try fails at once
//! while the database is held or full, so this is the whole of the wait between them.
inline constexpr std::chrono::milliseconds kStoreRetryDelay{250};

//! The pause between two tries of a write whose caller waits for its answer: short, so
//! that it answers soon after the holder lets go.
inline constexpr std::chrono::milliseconds kHeldWritePause{50};

//! Whether a write kept until written that failed so may succeed when tried again: a
//! held database (is_database_held), or its full disk, which may have room again later.
bool is_worth_trying_again(const std::exception& error) noexcept;
//! The same for the StorageError a store made of SQLite's exception: decided by the
//! result code it carries (storage_code), never by its text.
bool is_worth_trying_again(const CoreError& error) noexcept;

//! How a write that meets the database held is tried again: the one policy of every
//! writer of the engine's database (see the top of this file).
struct HeldWriteTries {
  //! How long after the first try another may begin; none: until written (or stopped).
  std::optional<std::chrono::milliseconds> within;
  //! The pause between two tries.
  std::chrono::milliseconds pause = kHeldWritePause;
  //! Whether a full disk is tried again too: a caller answered now hears it at once, a
  //! write kept until written waits for room.
  bool full_disk_too = false;

  //! A write whose caller waits for its answer: a held database only, for one busy
  //! timeout of `db`, kHeldWritePause apart.
  static HeldWriteTries answered_within(const DbHandle& db) noexcept {
    return {db.busy_timeout(), kHeldWritePause, false};
  }
  //! A write kept until written: a held database or a full disk, kStoreRetryDelay apart,
  //! until it is written or the engine stops.
  static HeldWriteTries until_written() noexcept { return {std::nullopt, kStoreRetryDelay, true}; }

  //! Whether a try that failed so is tried again.
  bool tries_again(const CoreError& failure) const noexcept {
    return full_disk_too ? is_worth_trying_again(failure) : is_database_held(failure);
  }
  //! The pause before the next try, after a try that failed with `failure` and ended at
  //! `now`, the first having begun at `first`; none: the failure stands (it is not one
  //! tried again, the time is up, or the engine stops).
  std::optional<std::chrono::milliseconds> next_pause(const DbHandle& db, std::chrono::steady_clock::time_point first,
                                                      std::chrono::steady_clock::time_point now,
                                                      const CoreError& failure) const noexcept;
};

//! What a write answers that the database held for all of its time: SQLite's "database is
//! locked" (SQLITE_BUSY), as SQLite's own busy wait would have ended, and who holds it:
//! "database is locked: another program holds the database" (the engine has one
//! connection, so any other holder is another program). The one text of a held database;
//! a caller adds what it did not save (held_refusal.h).
CoreError database_held_error();

//! One try of `write`, on the calling thread, with no busy wait.
template <class Write>
std::invoke_result_t<Write&> try_at_once(Write& write) {
  const NoBusyWait at_once;
  return write();
}

//! Tries `write` (answering Result<T>) as `tries` says, on this thread, pausing between
//! tries without the connection's lock: for a caller that blocks anyway, such as the
//! history's lane, which serves no command.
//! Returns the last try's outcome.
template <class Write>
std::invoke_result_t<Write&> write_while_held_here(DbHandle& db, HeldWriteTries tries, Write&& write) {
  const auto first = std::chrono::steady_clock::now();
  for (;;) {
    auto outcome = try_at_once(write);
    if (outcome) return outcome;
    const auto pause = tries.next_pause(db, first, std::chrono::steady_clock::now(), outcome.error());
    if (!pause || !db.pause_while_held(*pause)) return outcome;
  }
}

//! Waits `delay` on the calling coroutine's executor: false when the wait was cancelled
//! (its owner stops), or the caller's task was cancelled before it began, and the write is
//! then given up.
boost::asio::awaitable<bool> pause_before_next_try(std::chrono::milliseconds delay);

//! Tries as `tries` says, each try the awaitable that `try_once(again)` gives (answering
//! R, a Result<T>; `again` is false for the first), pausing between tries on the caller's
//! executor: no thread sleeps and nothing is held. Each try must run without a busy wait
//! (try_at_once). A cancelled pause (the caller's task group stops) ends the tries.
//! Returns the last try's outcome. Every parameter is taken by value: the coroutine starts
//! only once it is awaited.
template <class R, class TryOnce>
boost::asio::awaitable<R> write_while_held_by(std::shared_ptr<DbHandle> db, HeldWriteTries tries, TryOnce try_once) {
  const auto first = std::chrono::steady_clock::now();
  for (bool again = false;; again = true) {
    auto trying = try_once(again);  // named: GCC 12
    R outcome = co_await std::move(trying);
    if (outcome) co_return outcome;
    const auto pause = tries.next_pause(*db, first, std::chrono::steady_clock::now(), outcome.error());
    if (!pause || !co_await pause_before_next_try(*pause)) co_return outcome;
  }
}

//! Tries `write` (answering Result<T>) as `tries` says, each try on `pool`, pausing
//! between tries on the caller's executor: no thread sleeps and nothing is held. A cancelled
//! pause (the caller's task group stops) ends the tries. Returns the last try's outcome.
//! Every parameter is taken by value: the coroutine starts only once it is awaited.
template <class Write>
boost::asio::awaitable<std::invoke_result_t<Write&>> write_while_held(boost::asio::thread_pool& pool,
                                                                      std::shared_ptr<DbHandle> db,
                                                                      HeldWriteTries tries, Write write) {
  using R = std::invoke_result_t<Write&>;
  // A try again that reaches a worker well after the time is up (the workers were busy)
  // is not made: the caller hears the database held, as the tries before said, on time.
  const auto too_late = tries.within ? std::chrono::steady_clock::now() + *tries.within + tries.pause
                                     : std::chrono::steady_clock::time_point::max();
  auto try_once = [&pool, &write, too_late](bool again) {
    auto one_try = [&write, again, too_late]() -> R {
      if (again && std::chrono::steady_clock::now() >= too_late) return R(std::unexpected(database_held_error()));
      return try_at_once(write);
    };
    return spawn_blocking(pool, std::move(one_try));  // named: see spawn_blocking
  };
  auto tried = write_while_held_by<R>(std::move(db), tries, std::move(try_once));  // named: GCC 12
  co_return co_await std::move(tried);
}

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
  //! The room its entry takes in that file while it waits (wait_for_another_try).
  KeptWritesFile::Room room;
};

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
  //! database held again ends the round. Each try runs without the queue's lock, so a
  //! write that comes meanwhile joins the queue at once; one caller at a time (the round's).
  //! Returns whether writes still wait.
  bool try_queued();
  //! Takes every write still waiting (the engine stops: they are kept aside), the one being
  //! tried too once its try is over.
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
  //! Guards the queue and `trying_`.
  mutable std::mutex queue_mutex_;
  std::deque<std::pair<WaitingWrite, Place>> queue_;
  //! Whether the front write is out of the queue for its try (it still counts as queued);
  //! `tried_` tells when it is back or gone.
  bool trying_ = false;
  std::condition_variable tried_;
};

//! How often a call waiting for its turn (CallOrder) looks again.
inline constexpr std::chrono::milliseconds kCallTurnPause{5};

//! write_while_held for a call holding `ticket`: its tries begin only once every older call
//! of its key has ended, and end within the same time from its start as any other's. A
//! call whose time passes while older ones are still tried answers database_held_error.
template <class Write>
boost::asio::awaitable<std::invoke_result_t<Write&>> write_while_held_in_call_order(
    boost::asio::thread_pool& pool, std::shared_ptr<DbHandle> db, HeldWriteTries tries, CallOrder::Ticket ticket,
    Write write) {
  using R = std::invoke_result_t<Write&>;
  const auto first = std::chrono::steady_clock::now();
  while (!ticket.turn()) {
    const auto pause = tries.next_pause(*db, first, std::chrono::steady_clock::now(), database_held_error());
    if (!pause || !co_await pause_before_next_try(std::min(*pause, kCallTurnPause))) {
      co_return R(std::unexpected(database_held_error()));
    }
  }
  if (tries.within) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - first);
    tries.within = std::max(std::chrono::milliseconds(0), *tries.within - waited);
  }
  auto tried = write_while_held(pool, std::move(db), tries, std::move(write));  // named: GCC 12
  co_return co_await std::move(tried);
}

}  // namespace corvanite
