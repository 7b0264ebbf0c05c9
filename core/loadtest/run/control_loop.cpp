#include "core/loadtest/run/control_loop.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#include "core/runtime/task_group.h"

namespace corvanite {

namespace asio = boost::asio;

std::string load_request_limit_warning(std::uint64_t max_requests) {
  return fmt::format("Stopped after the request limit of {} requests.", max_requests);
}

namespace {

using LoadUsersDone = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

//! The running users: how many are left, a wake-up when the last ends, and a way to
//! abort each on its own executor.
struct LoadUserTasks {
  struct Task {
    asio::any_io_executor executor;
    std::shared_ptr<asio::cancellation_signal> abort;
  };
  std::mutex lock;
  std::vector<Task> tasks;  //!< guarded by `lock`
  std::atomic<std::uint32_t> running{0};
  std::shared_ptr<LoadUsersDone> all_ended;
};

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
  if (now <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

}  // namespace

asio::awaitable<LoadRunMeasured> run_load_test(LoadRunInputs inputs) {
  using namespace asio::experimental::awaitable_operators;
  using Clock = std::chrono::steady_clock;
  const auto executor = co_await asio::this_coro::executor;

  // 1. The shared record, the shards and the pacer.
  LoadRunMeasured out;
  out.started = Clock::now();
  auto run = std::make_shared<LoadRunShared>();
  run->has_budget = inputs.max_requests > 0;
  run->request_budget = static_cast<std::int64_t>(
      std::min<std::uint64_t>(inputs.max_requests, std::numeric_limits<std::int64_t>::max()));
  run->requests = std::move(inputs.requests);
  run->endpoints = std::move(inputs.endpoints);
  for (std::size_t i = 0; i < load_shard_count(); ++i) run->shards.push_back(new_load_stats_shard(run->requests.size()));
  run->sample_state.success_ranges = std::move(inputs.success_ranges);
  run->timeout = inputs.timeout_ms == 0 ? kLoadDefaultTimeout : std::chrono::milliseconds(inputs.timeout_ms);
  run->think_time = std::chrono::milliseconds(inputs.think_time_ms);
  run->started = out.started;
  if (inputs.plan.rps > 0) {
    run->pacer = std::make_shared<LoadPacer>();
    run->pacer->start = out.started;
  }
  out.run = run;
  out.warnings = std::move(inputs.warnings);
  out.last_point_at = Clock::now();
  auto users = std::make_shared<LoadUserTasks>();
  users->all_ended = std::make_shared<LoadUsersDone>(executor, 1);
  const LoadTickContext tick_context{run->shards, out.started, &run->active_vus, inputs.run_id, inputs.send_event};

  // 2., 3. The 50 ms ticker (missed ticks skipped); a cancel ends the tick's wait.
  asio::steady_timer ticker(executor);
  auto next_tick = Clock::now();
  std::uint32_t published = 0;
  bool published_once = false;
  for (;;) {
    ticker.expires_at(next_tick);
    auto ticked = ticker.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)co_await std::move(ticked);
    const auto now = Clock::now();
    const auto due = next_tick;
    next_tick += kLoadTickPeriod;
    if (next_tick <= now) next_tick = now + kLoadTickPeriod - (now - next_tick) % kLoadTickPeriod;
    if (co_await task_cancelled()) {
      out.status = LoadTestStatus::Cancelled;
      break;
    }
    const std::uint64_t t = whole_ms_since(out.started, now);
    if (t >= inputs.plan.duration_ms) break;
    if (run->has_budget && run->request_budget.load() <= 0) {
      out.warnings.push_back(load_request_limit_warning(inputs.max_requests));
      break;
    }
    const std::uint32_t target = target_vus_at(inputs.plan, t);
    while (out.spawned_vus < target) {
      // The lane runs the user on its one thread; on the loop's own executor the user gets
      // a strand of its own. Either way an abort reaches the user on the user's own turn.
      const asio::any_io_executor user_executor =
          inputs.user_executor ? inputs.user_executor() : asio::make_strand(executor);
      auto abort = std::make_shared<asio::cancellation_signal>();
      {
        std::lock_guard hold(users->lock);
        users->tasks.push_back({user_executor, abort});
      }
      users->running.fetch_add(1);
      auto user = inputs.user_task ? inputs.user_task(run, out.spawned_vus) : run_virtual_user(run, out.spawned_vus);
      asio::co_spawn(user_executor, std::move(user),
                     asio::bind_cancellation_slot(abort->slot(), [users](std::exception_ptr) {
                       if (users->running.fetch_sub(1) == 1) users->all_ended->try_send(boost::system::error_code{});
                     }));
      ++out.spawned_vus;
    }
    if (!published_once || target != published) {
      run->wanted_vus.publish(target);
      published = target;
      published_once = true;
    }
    if (run->pacer) run->pacer->interval_ns.store(pacing_interval_at(inputs.plan, t));
    if (now - out.last_point_at >= kLoadPointPeriod) {
      emit_load_tick(tick_context, out.stats, target, out.timeline, out.last_point_at);
      out.points_due_ms.push_back(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(whole_ms_since(out.started, due), std::numeric_limits<std::uint32_t>::max())));
    }
  }

  // 4.–6. Stop, wait up to 3 s, abort the rest.
  run->stop.publish(true);
  if (users->running.load() > 0) {
    asio::steady_timer grace(executor, inputs.stop_grace);
    co_await (users->all_ended->async_receive(asio::as_tuple(asio::use_awaitable)) ||
              grace.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
  out.aborted_vus = users->running.load();
  if (out.aborted_vus > 0) {
    std::lock_guard hold(users->lock);
    for (auto& task : users->tasks) {
      asio::dispatch(task.executor, [abort = task.abort] { abort->emit(asio::cancellation_type::terminal); });
    }
  }
  run->wanted_vus.close();
  co_return out;
}

}  // namespace corvanite
