#pragma once
// A second coroutine of a connection's task, run beside it on the same strand (the two
// directions of a byte copy; a request body passed on while its answer is read): the
// owner starts it, goes on with its own work, then joins it before it lets go of what
// they share. The task is a coroutine, or an operation whose handler ends it (a wait
// with no coroutine frame of its own). Asio-heavy: include only where it is used.

#include <exception>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "core/runtime/awaitable_tuple.h"

namespace corvanite {

class JoinableTask {
 public:
  //! Starts `task` on `executor`, which must be the caller's strand. An exception that
  //! escapes the task ends it (the owner sees it ended) and is logged.
  JoinableTask(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task)
      : state_(std::make_shared<State>(executor)) {
    boost::asio::co_spawn(executor, std::move(task), [state = state_](std::exception_ptr escaped) {
      if (escaped) log_escaped(escaped);
      end(*state);
    });
  }
  //! A task the caller runs as an operation on `executor` (the caller's strand) whose
  //! handler holds `ending()` and calls it, on the strand, once the task has nothing
  //! more to run.
  explicit JoinableTask(const boost::asio::any_io_executor& executor) : state_(std::make_shared<State>(executor)) {}
  JoinableTask(const JoinableTask&) = delete;
  JoinableTask& operator=(const JoinableTask&) = delete;

  class Ending;
  //! The end of a task run by a handler, for its handler to call.
  Ending ending() const;

  bool ended() const { return state_->ended; }

  //! Returns once the task has ended, however often the caller is cancelled meanwhile:
  //! a cancellation ends the one wait under way, and the join waits again; the caller's
  //! next wait after the join then sees the cancellation. The join is as bounded as the
  //! task: before joining, the caller ends what the task waits on (cancels its reads,
  //! cuts its sockets), or the stop that cancels the caller does.
  boost::asio::awaitable<void> join() {
    if (state_->ended) co_return;
    auto& done = state_->done ? *state_->done : state_->done.emplace(state_->executor, 1);
    // A cancelled coroutine throws at its next wait: the waits here must not.
    const bool throwing = co_await boost::asio::this_coro::throw_if_cancelled();
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    // Each turn ends with the task's end or with one cancellation of the caller.
    while (!state_->ended) (void)co_await done.async_receive(kTuple);
    co_await boost::asio::this_coro::throw_if_cancelled(throwing);
  }

 private:
  static void log_escaped(const std::exception_ptr& escaped) {
    try {
      std::rethrow_exception(escaped);
    } catch (const std::exception& e) {
      spdlog::error("capture proxy: a connection's second task ended on an unexpected error: {}", e.what());
    } catch (...) {
      spdlog::error("capture proxy: a connection's second task ended on an unexpected error");
    }
  }

  struct State;
  static void end(State& state) {
    state.ended = true;
    if (state.done) state.done->try_send(boost::system::error_code{});
  }

  //! Lives on the strand. The channel is made by a join that has to wait: a task mostly
  //! ends before its owner joins it, and a channel costs a registration with its
  //! service (a lock when made, another when destroyed).
  struct State {
    explicit State(const boost::asio::any_io_executor& executor) : executor(executor) {}
    boost::asio::any_io_executor executor;
    std::optional<boost::asio::experimental::channel<void(boost::system::error_code)>> done;
    bool ended = false;
  };
  std::shared_ptr<State> state_;
};

class JoinableTask::Ending {
 public:
  //! Ends the task: a join returns.
  void operator()() const { JoinableTask::end(*state_); }

 private:
  friend class JoinableTask;
  explicit Ending(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

inline JoinableTask::Ending JoinableTask::ending() const { return Ending(state_); }

}  // namespace corvanite
