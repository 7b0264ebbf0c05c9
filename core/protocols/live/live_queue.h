#pragma once
// The async toolkit of the live sessions and demo servers, part one: an unbounded FIFO
// command queue (many senders, one reader; a send never waits), and "first ready of N
// sources" served fairly. Sources that share one waker are waited on together; the
// reader learns which one is ready and takes its item itself, so nothing is lost when a
// wait is cancelled (unlike racing reads with `||`, where a loser's finished read is
// dropped). Asio-heavy: include only in session and connect code.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace live_detail {

//! Tells wakers that their execution context has begun abandoning its pending operations.
//! The channel service abandons a waiting reader by emptying the channel's waiter list and
//! leaving the channel marked as waited on, so a later send would complete a reader that is
//! no longer there. Destroying the abandoned readers drops senders (a demo broker's clients,
//! say) whose ends wake other channels. This service is added after the channel service, and
//! a context shuts its services down newest first, so it marks the context before any
//! channel abandons a reader; after that, nothing will read again and wakes are skipped.
class WakersShutDown : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;
  explicit WakersShutDown(boost::asio::execution_context& context) : service(context) {}
  bool down() const { return down_.load(std::memory_order_acquire); }

 private:
  void shutdown() override { down_.store(true, std::memory_order_release); }
  std::atomic<bool> down_{false};
};

}  // namespace live_detail

//! Wakes the one reader of a group of queues. A wake with nobody waiting is kept (one at
//! most), so a wake between the reader's check and its wait is never missed.
class LiveWaker {
 public:
  // The channel comes first, so that its service is in the context before the shutdown mark.
  explicit LiveWaker(boost::asio::any_io_executor executor)
      : channel_(executor, 1),
        shut_down_(boost::asio::use_service<live_detail::WakersShutDown>(
            boost::asio::query(executor, boost::asio::execution::context))) {}
  void wake() {
    if (shut_down_.down()) return;
    // While an executor shuts down, a wake can destroy the waiting reader inline, and the
    // senders that reader held wake their wakers as they end. A nested wake of a waker
    // this thread is already waking adds nothing and would deadlock on the channel's lock.
    thread_local std::vector<const LiveWaker*> waking;
    if (std::find(waking.begin(), waking.end(), this) != waking.end()) return;
    waking.push_back(this);
    channel_.try_send(boost::system::error_code{});
    waking.pop_back();
  }
  //! Ends at the next wake; false when the wait was cancelled.
  boost::asio::awaitable<bool> wait() {
    auto [ec] = co_await channel_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
  }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
  const live_detail::WakersShutDown& shut_down_;
};

namespace live_detail {

template <class T>
struct QueueState {
  std::mutex mutex;
  std::deque<T> items;
  bool senders_gone = false;
  bool reader_gone = false;
  std::shared_ptr<LiveWaker> waker;
};

//! Held by every copy of one queue's sender: the last copy's end closes the queue.
template <class T>
struct SenderToken {
  explicit SenderToken(std::shared_ptr<QueueState<T>> s) : state(std::move(s)) {}
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  std::shared_ptr<QueueState<T>> state;
  ~SenderToken() {
    bool reader_waits = false;
    {
      std::lock_guard lock(state->mutex);
      state->senders_gone = true;
      reader_waits = !state->reader_gone;
    }
    // Without a reader there is nobody to wake; the waker may already be going away with
    // the runtime that is tearing the reader down.
    if (reader_waits) state->waker->wake();
  }
};

}  // namespace live_detail

//! The sending end; copies share it, and the queue closes when the last copy is dropped.
template <class T>
class LiveSender {
 public:
  LiveSender() = default;
  explicit LiveSender(std::shared_ptr<live_detail::QueueState<T>> state)
      : token_(std::make_shared<live_detail::SenderToken<T>>(std::move(state))) {}

  //! Queues one item; false (the item dropped) when the reader has gone.
  bool send(T item) const {
    if (!token_) return false;
    auto& state = *token_->state;
    {
      std::lock_guard lock(state.mutex);
      if (state.reader_gone) return false;
      state.items.push_back(std::move(item));
    }
    state.waker->wake();
    return true;
  }

  //! Queues the item only when nothing is queued (a tick that a slow reader has not taken
  //! yet is not doubled); false when the reader has gone.
  bool send_if_empty(T item) const {
    if (!token_) return false;
    auto& state = *token_->state;
    {
      std::lock_guard lock(state.mutex);
      if (state.reader_gone) return false;
      if (!state.items.empty()) return true;
      state.items.push_back(std::move(item));
    }
    state.waker->wake();
    return true;
  }

  explicit operator bool() const { return token_ != nullptr; }

 private:
  std::shared_ptr<live_detail::SenderToken<T>> token_;
};

//! The one reading end. Dropping it refuses every later send.
template <class T>
class LiveReceiver {
 public:
  LiveReceiver() = default;
  explicit LiveReceiver(std::shared_ptr<live_detail::QueueState<T>> state) : state_(std::move(state)) {}
  LiveReceiver(LiveReceiver&&) noexcept = default;
  LiveReceiver& operator=(LiveReceiver&& other) noexcept {
    release();
    state_ = std::move(other.state_);
    return *this;
  }
  ~LiveReceiver() { release(); }

  //! The next item, or none when nothing is queued.
  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

  //! An item is queued (not counting the queue's end).
  bool holds_items() const {
    std::lock_guard lock(state_->mutex);
    return !state_->items.empty();
  }

  //! An item is queued, or the queue has ended (no item and no sender left).
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return !state_->items.empty() || state_->senders_gone;
  }

  //! The next item; none once every sender has gone and the queue is empty, or when the
  //! wait is cancelled.
  boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      if (auto item = try_receive()) co_return item;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->senders_gone && state_->items.empty()) co_return std::nullopt;
      }
      if (!co_await state_->waker->wait()) co_return std::nullopt;
    }
  }

  LiveWaker& waker() { return *state_->waker; }
  //! The waker, for further queues that the same reader serves together with this one.
  std::shared_ptr<LiveWaker> shared_waker() const { return state_->waker; }

 private:
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->reader_gone = true;
    state_->items.clear();
  }

  std::shared_ptr<live_detail::QueueState<T>> state_;
};

//! A new queue read through `waker` (queues that one reader serves together share one).
template <class T>
std::pair<LiveSender<T>, LiveReceiver<T>> make_live_queue(std::shared_ptr<LiveWaker> waker) {
  auto state = std::make_shared<live_detail::QueueState<T>>();
  state->waker = std::move(waker);
  return {LiveSender<T>(state), LiveReceiver<T>(state)};
}

//! Where the next fair wait starts looking: after the source served last.
struct FairCursor {
  std::size_t next = 0;
};

//! Waits until one of the sources (which share `waker`) is ready and returns its
//! position; none when the wait is cancelled. Sources are looked at in turn starting
//! after the one served last, so a source that is always ready cannot starve the others.
template <class... Sources>
boost::asio::awaitable<std::optional<std::size_t>> first_ready(LiveWaker& waker, FairCursor& cursor,
                                                               Sources&... sources) {
  constexpr std::size_t n = sizeof...(Sources);
  static_assert(n > 0);
  for (;;) {
    const std::array<bool, n> ready{sources.ready()...};
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (cursor.next + k) % n;
      if (ready[i]) {
        cursor.next = (i + 1) % n;
        co_return i;
      }
    }
    if (!co_await waker.wait()) co_return std::nullopt;
  }
}

//! The session's tick: queues a tick every `period` (none while one is still queued)
//! until the reader has gone.
struct LiveTick {};

inline boost::asio::awaitable<void> run_live_ticker(LiveSender<LiveTick> ticks, std::chrono::milliseconds period) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    timer.expires_after(period);
    auto [ec] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec || !ticks.send_if_empty(LiveTick{})) co_return;
  }
}

//! Queues one tick after `wait`, unless the reader has gone (a deadline of the session).
inline boost::asio::awaitable<void> live_tick_after(LiveSender<LiveTick> ticks, std::chrono::steady_clock::duration wait) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)ticks.send(LiveTick{});
}

}  // namespace corvanite
