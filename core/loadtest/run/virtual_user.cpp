#include "core/loadtest/run/virtual_user.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/loadtest/client/load_client.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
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

void offer_load_sample(LoadRunShared& run, const LoadRequestTemplate& request, const LoadOutcome& outcome,
                       std::uint64_t latency_us, const std::optional<std::string>& body, std::string_view error) {
  const bool is_error = outcome.kind == LoadOutcome::Kind::Error;
  if (!is_error && !body) return;
  bool keep = false;
  if (outcome.kind == LoadOutcome::Kind::Ok) {
    keep = !run.sample_state.success_sample_taken.exchange(true);
  } else {
    keep = take_failure_sample(run.sample_state.failure_samples_left);
  }
  if (!keep) return;
  LoadSample sample;
  const auto since = Clock::now() - run.started;
  const auto ms = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  sample.t_ms = static_cast<std::uint32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
  sample.request = fmt::format("{} {}", request.method, request.name);
  sample.status_code = is_error ? 0 : outcome.status_code;
  sample.ok = outcome.kind == LoadOutcome::Kind::Ok;
  if (is_error) sample.error = std::string(error);
  sample.duration_ms = micros_to_ms(static_cast<double>(latency_us));
  if (!is_error && body) sample.body = utf8_lossy(std::string_view(*body).substr(0, kLoadKeptBodyBytes));
  std::lock_guard hold(run.samples_lock);
  run.samples.push_back(std::move(sample));
}

asio::awaitable<void> run_virtual_user(std::shared_ptr<LoadRunShared> run, std::uint32_t vu_index) {
  const auto executor = co_await asio::this_coro::executor;
  const std::shared_ptr<LoadStatsShard> shard = run->shards[vu_index % run->shards.size()];
  LoadConnectionSlots slots(run->endpoints.size());
  bool active = false;
  std::uint64_t next_request = 0;
  std::uint64_t stop_seen = run->stop.read().version;
  std::uint64_t wanted_seen = 0;
  asio::steady_timer timer(executor);
  const WatchSubscription stop_wake = run->stop.subscribe(executor);
  const WatchSubscription wanted_wake = run->wanted_vus.subscribe(executor);

  auto leave = [&] {
    if (active) run->active_vus.fetch_sub(1);
    active = false;
  };

  for (;;) {
    // 1. Stop check (the version is not marked seen: a stop set now ends any wait at once).
    if (stop_moved(*run, stop_seen)) break;

    // 2. Wanted check.
    const auto wanted = run->wanted_vus.read();
    wanted_seen = wanted.version;
    if (vu_index >= wanted.value) {
      if (active) {
        leave();
        slots.empty_all();
      }
      if (wanted.closed) break;
      auto woke = co_await (run->wanted_vus.changed(wanted_wake, wanted_seen) || run->stop.changed(stop_wake, stop_seen));
      if (woke.index() == 1) break;
      if (std::get<0>(woke).closed && std::get<0>(woke).version == wanted_seen) break;
      continue;
    }
    if (!active) {
      active = true;
      run->active_vus.fetch_add(1);
    }

    // 3. Rate slot, while watching stop.
    if (run->pacer) {
      bool stopped = false;
      for (;;) {
        const LoadRateClaim claim = claim_rate_slot_at(*run->pacer, pacer_now_ns(*run->pacer, Clock::now()));
        if (!claim.unset && claim.wait_ns == 0) break;
        timer.expires_after(claim.unset ? std::chrono::nanoseconds(LoadPacer::kUnsetRetry)
                                        : std::chrono::nanoseconds(claim.wait_ns));
        auto first = co_await (timer.async_wait(asio::as_tuple(asio::use_awaitable)) || run->stop.changed(stop_wake, stop_seen));
        if (first.index() == 1) {
          stopped = true;
          break;
        }
        if (!claim.unset) break;
      }
      if (stopped) break;
    }

    // 4. Budget.
    if (run->has_budget && run->request_budget.fetch_sub(1) - 1 < 0) break;

    // 5.–7. The request, its timer and stop side by side.
    const std::size_t index = static_cast<std::size_t>(next_request % run->requests.size());
    ++next_request;
    const LoadRequestTemplate& request = run->requests[index];
    LoadEndpoint& endpoint = *run->endpoints[request.endpoint];
    const auto start = Clock::now();
    timer.expires_at(start + run->timeout);
    auto first = co_await (load_client_send(request, endpoint, slots, shard, run->sample_state, vu_index) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)) || run->stop.changed(stop_wake, stop_seen));
    if (first.index() == 2) break;  // stopped: nothing recorded for this request
    // Aborted by the control loop after the stop: the request in flight is abandoned.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) break;

    // 8.–11. Latency, outcome, record, sample.
    const std::uint64_t latency_us = micros_since(start, Clock::now());
    if (first.index() == 1) {
      slots.empty_all();
      const std::string message = load_timeout_message(run->timeout);
      const LoadOutcome outcome = LoadOutcome::error(load_error_kind::kTimeout);
      record_load_result(*shard, index, latency_us, outcome);
      offer_load_sample(*run, request, outcome, latency_us, std::nullopt, message);
    } else {
      auto& result = std::get<0>(first);
      if (result) {
        const LoadOutcome outcome = run->sample_state.is_success(result->status) ? LoadOutcome::ok(result->status)
                                                                                 : LoadOutcome::failed(result->status);
        record_load_result(*shard, index, latency_us, outcome);
        offer_load_sample(*run, request, outcome, latency_us, result->body, {});
      } else {
        const LoadOutcome outcome = LoadOutcome::error(result.error().kind);
        record_load_result(*shard, index, latency_us, outcome);
        offer_load_sample(*run, request, outcome, latency_us, std::nullopt, result.error().message);
      }
    }

    // 12. Think time, while watching stop.
    if (run->think_time.count() > 0) {
      timer.expires_after(run->think_time);
      auto slept = co_await (timer.async_wait(asio::as_tuple(asio::use_awaitable)) || run->stop.changed(stop_wake, stop_seen));
      if (slept.index() == 1) break;
    }
  }
  leave();
  run->stop.unsubscribe(stop_wake);
  run->wanted_vus.unsubscribe(wanted_wake);
}

}  // namespace corvanite
