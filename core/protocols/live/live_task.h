#pragma once
// The async toolkit, part two: a task with an abort handle, and run-with-timeout.
//
// A LiveTask runs one coroutine on a strand of its own under a cancellation slot. Its
// abort handle fires that slot on the strand, so every pending wait of the task ends and
// it unwinds, closing what it had opened. Joining waits for the outcome (the value, the
// abort, or the text of an escaped exception); a joiner that is itself cancelled aborts
// the task and still waits for it to unwind, so nothing the task holds outlives the join.

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/protocols/live/live_sessions.h"

namespace corvanite {

struct TaskAborted {};
struct TaskPanicked {
  std::string text;  //!< the escaped exception's message
};
template <class T>
using TaskOutcome = std::variant<T, TaskAborted, TaskPanicked>;

//! The text of an exception that escaped a task.
std::string task_failure_text(const std::exception_ptr& failure);

template <class T>
class LiveTask : public LiveAbortHandle, public std::enable_shared_from_this<LiveTask<T>> {
 public:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

  //! Starts `body` at once on a new strand of `io`.
  static std::shared_ptr<LiveTask> spawn(boost::asio::io_context& io, boost::asio::awaitable<T> body) {
    auto task = std::shared_ptr<LiveTask>(new LiveTask(boost::asio::make_strand(io)));
    // The spawn runs on the task's strand, ordered before any abort posted there.
    boost::asio::post(task->strand_, [task, body = std::move(body)]() mutable {
      if (task->aborted_.load()) {
        task->finish(std::nullopt);
        return;
      }
      boost::asio::co_spawn(task->strand_, run(task, std::move(body)),
                            boost::asio::bind_cancellation_slot(task->signal_.slot(), [task](std::exception_ptr failure) {
                              if (failure) task->finish(TaskOutcome<T>(TaskPanicked{task_failure_text(failure)}));
                            }));
    });
    return task;
  }

  void abort() override {
    if (finished_.load()) return;  // aborting an ended task does nothing
    aborted_.store(true);
    boost::asio::post(strand_, [self = this->shared_from_this()] {
      if (!self->finished_.load()) self->signal_.emit(boost::asio::cancellation_type::terminal);
    });
  }

  bool aborted() const { return aborted_.load(); }

  //! Waits for the task's end. An aborted task reports TaskAborted whatever its body
  //! returned (a value it made is dropped, closing what it holds).
  boost::asio::awaitable<TaskOutcome<T>> join() {
    namespace asio = boost::asio;
    const bool caller_throws = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    auto [ec] = co_await done_.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      // The joiner went away: the task goes with it, and is awaited to its end (bounded).
      abort();
      co_await asio::this_coro::reset_cancellation_state();
      asio::steady_timer pause(co_await asio::this_coro::executor);
      for (int step = 0; step < 60'000 && !has_outcome(); ++step) {
        pause.expires_after(std::chrono::milliseconds(1));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
    co_await asio::this_coro::throw_if_cancelled(caller_throws);
    auto outcome = take_outcome();
    if (!outcome || aborted_.load()) co_return TaskOutcome<T>(TaskAborted{});
    co_return std::move(*outcome);
  }

 private:
  // The body's value is handed over here rather than through the spawn's completion,
  // which would need T to be default-constructible.
  static boost::asio::awaitable<void> run(std::shared_ptr<LiveTask> task, boost::asio::awaitable<T> body) {
    std::optional<TaskOutcome<T>> outcome;
    try {
      outcome.emplace(std::in_place_index<0>, co_await std::move(body));
    } catch (...) {
      outcome.emplace(TaskPanicked{task_failure_text(std::current_exception())});
    }
    task->finish(std::move(outcome));
  }

  explicit LiveTask(Strand strand) : strand_(std::move(strand)), done_(strand_, 1) {}

  void finish(std::optional<TaskOutcome<T>> outcome) {
    if (finished_.exchange(true)) return;
    {
      std::lock_guard lock(mutex_);
      outcome_ = outcome ? std::move(outcome) : std::optional<TaskOutcome<T>>(TaskAborted{});
    }
    done_.try_send(boost::system::error_code{});
  }
  bool has_outcome() {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
  }
  std::optional<TaskOutcome<T>> take_outcome() {
    std::lock_guard lock(mutex_);
    return std::exchange(outcome_, std::nullopt);
  }

  Strand strand_;
  boost::asio::cancellation_signal signal_;  //!< emitted only on the strand
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> done_;
  std::mutex mutex_;
  std::optional<TaskOutcome<T>> outcome_;
  std::atomic<bool> aborted_{false};
  std::atomic<bool> finished_{false};
};

//! Waits `limit`, or until cancelled.
inline boost::asio::awaitable<void> live_sleep(std::chrono::milliseconds limit) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

//! The body's result, or none when `limit` passed first; the body is then cancelled and
//! awaited to its end (what it opened is closed). A limit of 0 waits without a limit.
template <class T>
boost::asio::awaitable<std::optional<T>> run_with_timeout(boost::asio::awaitable<T> body,
                                                          std::chrono::milliseconds limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (limit.count() == 0) co_return co_await std::move(body);
  // Raced as an optional: the race needs a default-constructible result, and a
  // handshake's (an open connection) has none.
  auto optional_body = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
    co_return std::optional<T>(co_await std::move(inner));
  };
  auto outcome = co_await (optional_body(std::move(body)) || live_sleep(limit));
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return std::nullopt;
}

//! A protocol's handshake under the request's timeout in milliseconds (0: none). When the
//! time passes first: NetworkError "Timed out after <ms> ms connecting to <url>".
template <class T>
boost::asio::awaitable<Result<T>> live_connect_with_timeout(std::string url, std::uint32_t timeout_ms,
                                                            boost::asio::awaitable<Result<T>> handshake) {
  auto result = co_await run_with_timeout(std::move(handshake), std::chrono::milliseconds(timeout_ms));
  if (!result) {
    co_return make_error(CoreErrorKind::NetworkError,
                         "Timed out after " + std::to_string(timeout_ms) + " ms connecting to " + url);
  }
  co_return std::move(*result);
}

}  // namespace corvanite
