#include "core/loadtest/run/virtual_user.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "core/loadtest/client/load_client.h"
#include "core/loadtest/client/load_sample_body.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::string load_timeout_message(std::chrono::milliseconds timeout) {
  return fmt::format("No response within {} ms", timeout.count());
}

namespace {

std::uint64_t micros_since(Clock::time_point start, Clock::time_point now) {
  if (now <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
}

//! Takes one failure sample unless none is left; never goes below zero.
bool take_failure_sample(std::atomic<std::uint32_t>& left) {
  std::uint32_t now = left.load();
  while (now > 0) {
    if (left.compare_exchange_weak(now, now - 1)) return true;
  }
  return false;
}

//! Whether `stop` is set or has moved past `seen`.
bool stop_moved(LoadRunShared& run, std::uint64_t seen) {
  const auto now = run.stop.read();
  return now.value || now.version != seen || now.closed;
}

}  // namespace

bool offer_load_sample(LoadRunShared& run, const LoadRequestTemplate& request, const LoadOutcome& outcome,
                       std::uint64_t latency_us, const std::optional<std::string>& body, std::string_view error) {
  const bool is_error = outcome.kind == LoadOutcome::Kind::Error;
  if (!is_error && !body) return false;
  bool keep = false;
  if (outcome.kind == LoadOutcome::Kind::Ok) {
    keep = !run.sample_state.success_sample_taken.exchange(true);
  } else {
    keep = take_failure_sample(run.sample_state.failure_samples_left);
  }
  if (!keep) return false;
  LoadSample sample;
  const auto since = Clock::now() - run.started;
  const auto ms = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  sample.t_ms = static_cast<std::uint32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
  sample.request = fmt::format("{} {}", request.method, request.name);
  sample.status_code = is_error ? 0 : outcome.status_code;
  sample.ok = outcome.kind == LoadOutcome::Kind::Ok;
  if (is_error) sample.error = std::string(error);
  sample.duration_ms = micros_to_ms(static_cast<double>(latency_us));
  if (!is_error && body) {
    // The client kept room past the cut for a secret that starts before it: the sample
    // masks it whole, then cuts.
    sample.body = utf8_lossy(load_sample_body(*body, request.mask.get()));
  }
  std::lock_guard hold(run.samples_lock);
  run.samples.push_back(std::move(sample));
  return true;
}

namespace {

//! How a user ends the one wait it is in (a request, a rate slot, its think time, parked):
//! the request's deadline, the stop and the control loop's abort all cancel the wait
//! through the user's own signal, whatever the wait is, without a task per request.
//! Touched on the user's executor only.
struct LoadUserInterrupt {
  asio::cancellation_signal signal;
  bool in_flight = false;  //!< a request is being sent
  Clock::time_point deadline;  //!< the in-flight request's
  bool timer_armed = false;    //!< the deadline timer waits (at or before `deadline`)
  bool timed_out = false;
  bool stopped = false;
  bool aborted = false;
  bool finished = false;  //!< the passes ended: nothing waits any more

  void cancel() {
    if (!finished) signal.emit(asio::cancellation_type::terminal);
  }
  bool ending() const { return stopped || aborted; }
};

//! Marks the end of the passes however they end, before the timers they own go.
struct LoadUserPassesEnd {
  LoadUserInterrupt& interrupt;
  ~LoadUserPassesEnd() {
    interrupt.in_flight = false;
    interrupt.finished = true;
  }
};

//! Arms the deadline timer when it is idle. The timer is set at most once per timeout
//! period: when it fires before the in-flight request's deadline (the request it was set
//! for ended), it is set again for the one now in flight.
void arm_load_deadline(asio::steady_timer& timer, const std::shared_ptr<LoadUserInterrupt>& interrupt) {
  if (interrupt->timer_armed) return;
  interrupt->timer_armed = true;
  timer.expires_at(interrupt->deadline);
  timer.async_wait([&timer, weak = std::weak_ptr(interrupt)](boost::system::error_code ec) {
    const auto user = weak.lock();
    if (!user || user->finished) return;  // the timer is gone with the passes
    user->timer_armed = false;
    if (ec || !user->in_flight) return;
    if (Clock::now() < user->deadline) {
      arm_load_deadline(timer, user);
      return;
    }
    user->timed_out = true;
    user->cancel();
  });
}

//! One wake-up from the stop, for the user's whole life.
void watch_load_stop(const WatchSubscription& stop_wake, const std::shared_ptr<LoadUserInterrupt>& interrupt) {
  stop_wake->async_receive([weak = std::weak_ptr(interrupt)](boost::system::error_code ec) {
    const auto user = weak.lock();
    if (!user || user->finished || ec) return;
    user->stopped = true;
    user->cancel();
  });
}

asio::awaitable<void> run_load_user_passes(std::shared_ptr<LoadRunShared> run, std::uint32_t vu_index,
                                           std::shared_ptr<LoadUserInterrupt> interrupt) {
  // A cancelled wait gives its error code; the loop looks at the interrupt's flags.
  co_await asio::this_coro::throw_if_cancelled(false);
  const auto executor = co_await asio::this_coro::executor;
  const std::shared_ptr<LoadStatsShard> shard = run->shards[vu_index % run->shards.size()];
  LoadConnectionSlots slots(run->endpoints.size());
  bool active = false;
  std::uint64_t next_request = 0;
  const std::uint64_t stop_seen = run->stop.read().version;
  std::uint64_t wanted_seen = 0;
  asio::steady_timer timer(executor);
  asio::steady_timer deadline_timer(executor);
  const WatchSubscription stop_wake = run->stop.subscribe(executor);
  const WatchSubscription wanted_wake = run->wanted_vus.subscribe(executor);
  const LoadUserPassesEnd passes_end{*interrupt};
  watch_load_stop(stop_wake, interrupt);

  auto leave = [&] {
    if (active) run->active_vus.fetch_sub(1);
    active = false;
  };

  for (;;) {
    // 1. Stop check (a stop set before the wake-up arrives ends the user here too).
    if (interrupt->ending() || stop_moved(*run, stop_seen)) break;

    // 2. Wanted check.
    const auto wanted = run->wanted_vus.read();
    wanted_seen = wanted.version;
    if (vu_index >= wanted.value) {
      if (active) {
        leave();
        slots.empty_all();
      }
      if (wanted.closed) break;
      const auto woke = co_await run->wanted_vus.changed(wanted_wake, wanted_seen);
      if (interrupt->ending()) break;
      if (woke.closed && woke.version == wanted_seen) break;
      continue;
    }
    if (!active) {
      active = true;
      run->active_vus.fetch_add(1);
    }

    // 3. Rate slot (a stop cancels the wait).
    if (run->pacer) {
      for (;;) {
        const LoadRateClaim claim = claim_rate_slot_at(*run->pacer, pacer_now_ns(*run->pacer, Clock::now()));
        if (!claim.unset && claim.wait_ns == 0) break;
        timer.expires_after(claim.unset ? std::chrono::nanoseconds(LoadPacer::kUnsetRetry)
                                        : std::chrono::nanoseconds(claim.wait_ns));
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (interrupt->ending() || !claim.unset) break;
      }
      if (interrupt->ending()) break;
    }

    // 4. Budget.
    if (run->has_budget && run->request_budget.fetch_sub(1) - 1 < 0) break;

    // 5.–7. The request under its deadline; a stop or the deadline cancels it.
    const std::size_t index = static_cast<std::size_t>(next_request % run->requests.size());
    ++next_request;
    const LoadRequestTemplate& request = run->requests[index];
    LoadEndpoint& endpoint = *run->endpoints[request.endpoint];
    const auto start = Clock::now();
    interrupt->deadline = start + run->timeout;
    interrupt->in_flight = true;
    interrupt->timed_out = false;
    arm_load_deadline(deadline_timer, interrupt);
    auto result = co_await load_client_send(request, endpoint, slots, shard, run->sample_state, vu_index);
    interrupt->in_flight = false;
    if (interrupt->ending()) break;  // stopped or aborted: nothing recorded for this request
    // A deadline that passed just as the response arrived leaves the response standing.
    const bool timed_out = interrupt->timed_out && !result;
    if (interrupt->timed_out) (co_await asio::this_coro::cancellation_state).clear();
    interrupt->timed_out = false;

    // 8.–11. Latency, outcome, record, sample.
    const std::uint64_t latency_us = micros_since(start, Clock::now());
    if (timed_out) {
      slots.empty_all();
      const std::string message = load_timeout_message(run->timeout);
      const LoadOutcome outcome = LoadOutcome::error(load_error_kind::kTimeout);
      record_load_result(*shard, index, latency_us, outcome);
      offer_load_sample(*run, request, outcome, latency_us, std::nullopt, message);
    } else if (result) {
      const LoadOutcome outcome = run->sample_state.is_success(result->status) ? LoadOutcome::ok(result->status)
                                                                               : LoadOutcome::failed(result->status);
      record_load_result(*shard, index, latency_us, outcome);
      offer_load_sample(*run, request, outcome, latency_us, result->body, {});
    } else {
      const LoadClientFailure& failure = result.error();
      const LoadOutcome outcome = LoadOutcome::error(failure.kind);
      record_load_result(*shard, index, latency_us, outcome);
      // The library's own words go to the log, once per kept sample: the sample shows
      // the failure table's text.
      if (offer_load_sample(*run, request, outcome, latency_us, std::nullopt, failure.message) &&
          !failure.detail.empty()) {
        spdlog::debug("load test sample error: {} ({})", failure.message, failure.detail);
      }
    }

    // 12. Think time (a stop cancels the wait).
    if (run->think_time.count() > 0) {
      timer.expires_after(run->think_time);
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      if (interrupt->ending()) break;
    }
  }
  leave();
  run->stop.unsubscribe(stop_wake);
  run->wanted_vus.unsubscribe(wanted_wake);
  stop_wake->cancel();
}

}  // namespace

asio::awaitable<void> run_virtual_user(std::shared_ptr<LoadRunShared> run, std::uint32_t vu_index) {
  const auto executor = co_await asio::this_coro::executor;
  auto interrupt = std::make_shared<LoadUserInterrupt>();
  // The caller's cancellation (the control loop's abort) reaches the passes through the
  // user's signal, which the deadline and the stop use as well.
  const asio::cancellation_state outer = co_await asio::this_coro::cancellation_state;
  asio::cancellation_slot outer_slot = outer.slot();
  if (outer_slot.is_connected()) {
    outer_slot.assign([weak = std::weak_ptr(interrupt)](asio::cancellation_type_t) {
      if (const auto user = weak.lock()) {
        user->aborted = true;
        user->cancel();
      }
    });
  }
  auto [failure] = co_await asio::co_spawn(executor, run_load_user_passes(std::move(run), vu_index, interrupt),
                                           asio::bind_cancellation_slot(interrupt->signal.slot(),
                                                                        asio::as_tuple(asio::use_awaitable)));
  if (outer_slot.is_connected()) outer_slot.clear();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvanite
