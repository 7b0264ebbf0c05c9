#pragma once
// Waiting on a job of a blocking lane (core/runtime/blocking_lane.h) for at most a time:
// the caller never waits longer, nor past its own cancellation; it then resumes at once
// with what its give-up function makes of the reason, and the job, told to stop, ends on
// its own on the lane (its result is dropped). A job that hangs so holds one place of the
// lane, never the caller.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error.h"
#include "core/runtime/blocking_lane.h"

namespace corvanite {


namespace lane_detail {

//! A result handed from a lane job to a waiting thread.
template <class R>
struct Handoff {
  std::mutex mutex;
  std::condition_variable done_signal;
  std::optional<R> result;
  bool abandoned = false;
  std::atomic<bool> stop{false};
};

//! The job's result, or the runtime error a throwing job becomes.
template <class R, class F>
R run_catching(F& work, const std::atomic<bool>& stop) {
  try {
    return work(stop);
  } catch (const std::exception& e) {
    if constexpr (std::is_constructible_v<R, std::unexpected<CoreError>>) {
      return std::unexpected(CoreError{CoreErrorKind::Internal, std::string("Worker task failed: ") + e.what()});
    } else {
      throw;
    }
  }
}

}  // namespace lane_detail

//! Runs `work(stop)` in `lane` and returns its result, or `give_up(reason)` once `timeout`
//! has passed or the caller is cancelled first (the job is then told to stop and its
//! result dropped). Name the closures before the co_await (see spawn_blocking).
template <class F, class G>
auto run_on_lane_within(BlockingLane& lane, std::chrono::milliseconds timeout, F work, G give_up)
    -> boost::asio::awaitable<std::invoke_result_t<F, const std::atomic<bool>&>> {
  namespace asio = boost::asio;
  using R = std::invoke_result_t<F, const std::atomic<bool>&>;
  auto initiate = [&lane, timeout](auto handler, F job, G fallback) {
    using Handler = decltype(handler);
    // Three ways to end the wait (the job's result, the time-out, the caller's
    // cancellation); the first one resumes the caller, the others find it done.
    struct State {
      State(Handler h, G g, asio::strand<asio::any_io_executor> strand)
          : handler(std::move(h)), resume(asio::make_work_guard(asio::get_associated_executor(handler))),
            give_up(std::move(g)), timer(std::move(strand)) {}
      Handler handler;
      asio::executor_work_guard<asio::associated_executor_t<Handler>> resume;
      G give_up;
      asio::steady_timer timer;  //!< touched on its strand only
      std::atomic<bool> stop{false};
      std::atomic<bool> finished{false};
    };
    auto executor = asio::any_io_executor(asio::get_associated_executor(handler));
    auto state = std::make_shared<State>(std::move(handler), std::move(fallback), asio::make_strand(executor));
    auto finish = [](const std::shared_ptr<State>& held, R result) {
      if (held->finished.exchange(true)) return;
      held->stop.store(true);
      auto resume_at = held->resume.get_executor();
      asio::post(resume_at, [held, result = std::move(result)]() mutable {
        // The slot is cleared on the caller's executor, where cancellations are emitted.
        auto slot = asio::get_associated_cancellation_slot(held->handler);
        if (slot.is_connected()) slot.clear();
        std::move(held->handler)(std::move(result));
        held->resume.reset();
      });
    };
    auto slot = asio::get_associated_cancellation_slot(state->handler);
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr<State>(state), finish](asio::cancellation_type type) {
        auto held = weak.lock();
        if (!held || type == asio::cancellation_type::none) return;
        finish(held, held->give_up(LaneGiveUp::Cancelled));
      });
    }
    asio::dispatch(state->timer.get_executor(), [state, timeout, finish] {
      state->timer.expires_after(timeout);
      state->timer.async_wait([state, finish](const boost::system::error_code& ec) {
        if (!ec) finish(state, state->give_up(LaneGiveUp::TimedOut));
      });
    });
    lane.post([state, job = std::move(job), finish]() mutable {
      if (!state->stop.load()) finish(state, lane_detail::run_catching<R>(job, state->stop));
      asio::post(state->timer.get_executor(), [state] { state->timer.cancel(); });
    });
  };
  auto waiting = asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      std::move(initiate), asio::use_awaitable, std::move(work), std::move(give_up));
  co_return co_await std::move(waiting);
}

//! The same for a caller on a plain thread or a worker of the blocking pool (never one of
//! the lane's own workers, which would wait for itself).
template <class F, class G>
auto wait_on_lane_within(BlockingLane& lane, std::chrono::milliseconds timeout, F work, G give_up)
    -> std::invoke_result_t<F, const std::atomic<bool>&> {
  using R = std::invoke_result_t<F, const std::atomic<bool>&>;
  auto state = std::make_shared<lane_detail::Handoff<R>>();
  lane.post([state, work = std::move(work)]() mutable {
    if (state->stop.load()) return;
    R result = lane_detail::run_catching<R>(work, state->stop);
    std::lock_guard lock(state->mutex);
    if (state->abandoned) return;
    state->result.emplace(std::move(result));
    state->done_signal.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (state->done_signal.wait_for(lock, timeout, [&] { return state->result.has_value(); })) {
    return std::move(*state->result);
  }
  state->abandoned = true;
  state->stop.store(true);
  return give_up(LaneGiveUp::TimedOut);
}

}  // namespace corvanite
