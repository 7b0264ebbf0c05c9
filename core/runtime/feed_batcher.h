#pragma once
// A feed that many producers on many threads push into and that leaves in batches, for
// the local servers' feeds to the UI (the capture proxy's exchanges, the chaos log, the
// webhook hits).
//
// Producers append to a small inbox under a mutex; the inbox is handed to the feed's
// strand in one job however many entries arrive before that job runs. The batch itself
// lives on the strand. A batch leaves through the sink, on the strand, one call at a time
// and oldest entries first:
//   - `period` after its first entry was pushed (the window that entry opens), with
//     everything pushed by then, as far as the caps allow;
//   - at once when it holds `max_entries` entries or `max_bytes` counted bytes, or when
//     the next entry would take it past `max_bytes` (that entry opens the next batch; an
//     entry bigger than `max_bytes` on its own goes alone);
//   - with a period of 0, as soon as the strand takes the inbox, in batches of at most
//     the caps;
//   - on close(), with whatever is pending.
// Each producer's entries arrive in the order it pushed them.
//
// The batcher owns its state through shared ownership with the jobs it has queued on the
// strand; its timer's job holds it only weakly, so a batcher destroyed while the
// io_context runs leaves nothing waiting behind it. Destroying it closes it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/runtime/feed_limits.h"

namespace boost::asio {
class io_context;
}

namespace corvanite {

//! The strand a feed's batch lives on, with its timer (asio stays in feed_batcher.cpp).
//! post() may be called from any thread; the waits only on the strand.
class FeedStrand {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FeedStrand(boost::asio::io_context& io);
  ~FeedStrand();
  FeedStrand(const FeedStrand&) = delete;
  FeedStrand& operator=(const FeedStrand&) = delete;

  //! Runs `job` on the strand after the jobs posted before it.
  void post(std::move_only_function<void()> job);
  //! Runs `job` on the strand at `at`, unless cancel_wait() comes first. One wait at a time.
  void wait_until(Clock::time_point at, std::move_only_function<void()> job);
  //! Drops the pending wait's job without running it.
  void cancel_wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

template <class Entry>
class FeedBatcher {
 public:
  using Clock = std::chrono::steady_clock;
  //! Receives each batch, on the strand. It may push into or close the batcher. Its last
  //! call may come after close() returns, or after the batcher is destroyed when that
  //! happens off the strand: it must hold what it uses by value or shared ownership.
  //! It must not throw.
  using Sink = std::function<void(std::vector<Entry>)>;

  FeedBatcher(boost::asio::io_context& io, FeedLimits limits, Sink sink)
      : state_(std::make_shared<State>(io, limits, std::move(sink))) {}
  ~FeedBatcher() { close(); }
  FeedBatcher(const FeedBatcher&) = delete;
  FeedBatcher& operator=(const FeedBatcher&) = delete;

  const FeedLimits& limits() const { return state_->limits; }

  //! Queues `entry`, counted as `bytes` against the byte cap. Callable from any thread;
  //! returns false (and drops the entry) once close() has been called.
  bool push(Entry entry, std::uint64_t bytes) {
    State& s = *state_;
    const Clock::time_point at = s.timed ? Clock::now() : Clock::time_point{};
    bool hand_over = false;
    {
      std::lock_guard lock(s.mutex);
      if (s.closed) return false;
      s.inbox.push_back(Queued{std::move(entry), bytes, at});
      hand_over = !std::exchange(s.take_queued, true);
    }
    if (hand_over) s.strand.post([state = state_] { take_inbox(*state); });
    return true;
  }

  //! Stops the feed: later pushes are dropped from now on; on the strand, what was
  //! pushed before leaves (in batches within the caps), the timer stops, the sink is
  //! released and then `on_closed` runs. Callable from any thread, more than once.
  void close(std::move_only_function<void()> on_closed = {}) {
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->strand.post([state = state_, on_closed = std::move(on_closed)]() mutable {
      finish(*state);
      if (on_closed) on_closed();
    });
  }

  //! Runs `job` on the feed's strand, between two of its own jobs.
  void run_on_strand(std::move_only_function<void()> job) { state_->strand.post(std::move(job)); }

 private:
  struct Queued {
    Entry entry;
    std::uint64_t bytes;
    Clock::time_point at;  //!< when it was pushed (timed feeds only)
  };

  struct State : std::enable_shared_from_this<State> {
    State(boost::asio::io_context& io, FeedLimits feed_limits, Sink feed_sink)
        : strand(io), limits(feed_limits), timed(feed_limits.period.count() > 0), sink(std::move(feed_sink)) {}

    FeedStrand strand;
    const FeedLimits limits;
    const bool timed;

    // The producers' side, under `mutex`.
    std::mutex mutex;
    std::vector<Queued> inbox;
    bool take_queued = false;  //!< a job that takes the inbox is on the strand
    bool closed = false;

    // The strand's side.
    std::vector<Queued> taken;  //!< the inbox being taken; keeps its room between takes
    std::vector<Entry> batch;
    std::uint64_t batch_bytes = 0;      //!< below max_bytes while the batch holds entries
    Clock::time_point batch_opened_at;  //!< when its first entry was pushed
    std::uint64_t batches_sent = 0;
    bool timer_armed = false;
    bool finished = false;
    Sink sink;
  };

  //! Moves what the producers queued to `taken`; `by_take_job` when the job that push()
  //! queued for it is the one taking.
  static void take_queued_entries(State& s, bool by_take_job) {
    std::lock_guard lock(s.mutex);
    if (by_take_job) s.take_queued = false;
    s.taken.swap(s.inbox);
  }

  static void take_inbox(State& s) {
    take_queued_entries(s, true);
    // A push that raced close() may queue its take after the closing job, which has
    // taken its entry already.
    if (s.finished) return;
    add_taken(s);
    if (s.timed) {
      arm_timer(s);
    } else {
      flush(s);
    }
  }

  static void add_taken(State& s) {
    const FeedLimits& limits = s.limits;
    for (Queued& queued : s.taken) {
      if (!s.batch.empty() && queued.bytes > limits.max_bytes - s.batch_bytes) flush(s);
      if (s.batch.empty()) s.batch_opened_at = queued.at;
      s.batch.push_back(std::move(queued.entry));
      s.batch_bytes += queued.bytes;
      if (s.batch.size() >= limits.max_entries || s.batch_bytes >= limits.max_bytes) flush(s);
    }
    s.taken.clear();
  }

  static void flush(State& s) {
    if (s.batch.empty()) return;
    std::vector<Entry> entries = std::exchange(s.batch, {});
    s.batch_bytes = 0;
    ++s.batches_sent;
    if (s.sink) s.sink(std::move(entries));
  }

  static void arm_timer(State& s) {
    if (s.batch.empty() || s.timer_armed) return;
    s.timer_armed = true;
    s.strand.wait_until(s.batch_opened_at + s.limits.period, [weak = s.weak_from_this()] {
      if (auto state = weak.lock()) on_timer(*state);
    });
  }

  static void on_timer(State& s) {
    s.timer_armed = false;
    if (s.finished) return;
    // The batch the timer was set for may have left on a cap; a later one then waits for
    // its own window.
    if (s.batch.empty() || Clock::now() < s.batch_opened_at + s.limits.period) {
      arm_timer(s);
      return;
    }
    // The window has closed: what was pushed by now joins the batch, even while its take
    // job still waits on the strand. Should a cap send the batch first, the entries
    // after it open a batch of their own, with its own window.
    const std::uint64_t sent_before = s.batches_sent;
    take_queued_entries(s, false);
    add_taken(s);
    if (s.batches_sent == sent_before) flush(s);
    arm_timer(s);
  }

  static void finish(State& s) {
    if (s.finished) return;
    take_queued_entries(s, false);
    add_taken(s);
    flush(s);
    s.finished = true;
    s.strand.cancel_wait();
    s.sink = nullptr;
  }

  std::shared_ptr<State> state_;
};

}  // namespace corvanite
