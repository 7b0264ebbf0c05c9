/*
 * Runs the body loop and its batch timer as two coroutines that end together. Producers queue
 * inputs and signal a channel; the loop drains the queue into the live stream and the body, and
 * waits on the channel only when the queue is empty. The timer signals that same channel, so the
 * loop has a single place to wait. Once it stops, the loop shuts down the timer and the inputs
 * before it returns the outcome.
 */
#include "core/http/live_body_loop.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <tuple>

#include "core/http/stream_control.h"

namespace corvanite {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

using Clock = std::chrono::steady_clock;

//! The batch timer: armed by the loop while a batch waits, it wakes the loop through
//! the input channel, so that no piece can be lost to a race between two waits.
struct FlushTimer {
  // An expiry of time_point::max() means that no instant is armed.
  asio::steady_timer timer;
  bool done = false;
};

asio::awaitable<void> run_flush_timer(FlushTimer& flush, std::shared_ptr<LiveBodyInputs> inputs) {
  for (;;) {
    // The loop may have ended before this timer first waits (every input was already
    // there): a cancel then finds no wait to end, so look before waiting.
    if (flush.done) co_return;
    auto [ec] = co_await flush.timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (flush.done) co_return;
    // A re-armed timer and an aborted execution both end the wait with an error; the cancellation
    // state tells them apart.
    const asio::cancellation_state cancel_state = co_await asio::this_coro::cancellation_state;
    if (cancel_state.cancelled() != asio::cancellation_type::none) co_return;
    if (ec) continue;  // re-armed for another instant
    // A wait on an instant already passed completes at once, so the timer goes back to unarmed
    // until the loop sets an instant.
    flush.timer.expires_at(Clock::time_point::max());
    inputs->wake();
  }
}

//! What one input does to the loop.
enum class Step { Continue, Stop, StopProducerDone };

Step handle_input(LiveStream& live, LiveBodyInput& input, std::string& body, std::uint64_t limit,
                  std::vector<std::string>& warnings, LiveBodyOutcome& outcome, BackgroundSha256* hasher) {
  LiveStreamEnd& end = outcome.end;
  switch (input.kind) {
    case LiveBodyInput::Kind::Wake:
      live.on_flush_timer();
      return Step::Continue;
    case LiveBodyInput::Kind::End:
      return Step::StopProducerDone;
    case LiveBodyInput::Kind::Failed:
      end.read_error = std::move(input.error);
      return Step::StopProducerDone;
    case LiveBodyInput::Kind::Placed: {
      // Only the newly placed bytes are handed on. With 4096 kept so far, placed_end 10000 and a
      // body of 8192, the stream gets bytes 4096 to 8191.
      const std::size_t to = std::min(input.placed_end, body.size());
      if (to > outcome.placed_bytes) {
        live.on_wire_bytes(std::string_view(body.data() + outcome.placed_bytes, to - outcome.placed_bytes));
        outcome.placed_bytes = to;
        if (hasher) hasher->filled(to);
      }
      return Step::Continue;
    }
    case LiveBodyInput::Kind::Data:
      break;
  }
  // The size check keeps the unsigned subtraction from wrapping. With limit 10, a body of 8 and a
  // piece of 5, two bytes are kept and the body is marked truncated; a piece that exactly fills
  // the room is not truncation.
  const std::uint64_t room = body.size() >= limit ? 0 : limit - body.size();
  const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(input.bytes.size(), room));
  const std::string_view kept(input.bytes.data(), keep);
  live.on_wire_bytes(kept);
  body.append(kept);
  if (hasher) {
    if (body.data() == hasher->data()) hasher->filled(body.size());
    else hasher->abandon();
  }
  if (keep < input.bytes.size()) {
    end.truncated = true;
    warnings.push_back(fmt::format("Response body exceeded {} MB and was truncated", limit / (1024 * 1024)));
    return Step::Stop;
  }
  return Step::Continue;
}

asio::awaitable<LiveBodyOutcome> run_live_loop(LiveStream& live, FlushTimer& flush,
                                               std::shared_ptr<LiveBodyInputs> inputs, std::string& body,
                                               std::uint64_t limit, std::vector<std::string>& warnings,
                                               std::function<void()> stop_reading, BackgroundSha256* hasher) {
  LiveBodyOutcome outcome;
  Step step = Step::Continue;
  while (step == Step::Continue) {
    // A stop request wins over data that is also ready.
    if (live.stop_requested()) {
      outcome.end.interrupted = true;
      step = Step::Stop;
      break;
    }
    if (std::optional<LiveBodyInput> input = inputs->pop()) {
      step = handle_input(live, *input, body, limit, warnings, outcome, hasher);
      continue;
    }
    const auto due = live.flush_due_at();
    // Setting the expiry cancels the timer's pending wait, so an unchanged instant is left alone.
    if (due && flush.timer.expiry() != *due) flush.timer.expires_at(*due);
    auto [ec] = co_await inputs->signal().async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      const asio::cancellation_state cancel_state = co_await asio::this_coro::cancellation_state;
      if (cancel_state.cancelled() != asio::cancellation_type::none) outcome.abandoned = true;
      else outcome.end.read_error = fmt::format("Response body read failed: {}", ec.message());
      step = Step::Stop;
    }
  }
  live.end_reading();
  // The flag must be set before the cancel: the timer coroutine reads it when its wait ends, and
  // would otherwise take the cancel for a re-arm and wait again.
  flush.done = true;
  flush.timer.cancel();
  inputs->close();
  // Called after the inputs are closed, so a producer whose read ends now has its push refused.
  // After End or Failed there is no read left to stop.
  if (step != Step::StopProducerDone && stop_reading) stop_reading();
  co_return outcome;
}

}  // namespace

bool LiveBodyInputs::push(LiveBodyInput input) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(input));
  }
  // Signalled after queueing, so the woken loop finds the input.
  wake();
  return true;
}

// A wake-up already waiting in the channel covers this one.
void LiveBodyInputs::wake() { signal_.try_send(boost::system::error_code{}); }

bool LiveBodyInputs::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::optional<LiveBodyInput> LiveBodyInputs::pop() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  LiveBodyInput input = std::move(queue_.front());
  queue_.pop_front();
  return input;
}

void LiveBodyInputs::close() {
  {
    // The flag and the clearing share one lock, so no push can leave an input behind in a closed
    // queue.
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  signal_.close();
}

asio::awaitable<LiveBodyOutcome> read_live_body(LiveStream& live, std::shared_ptr<LiveBodyInputs> inputs,
                                                std::string& body, std::uint64_t limit,
                                                std::vector<std::string>& warnings,
                                                std::function<void()> stop_reading, BackgroundSha256* hasher) {
  // Named first: a co_await inside a call's arguments is not safe with this compiler.
  const auto executor = co_await asio::this_coro::executor;
  FlushTimer flush{asio::steady_timer(executor, Clock::time_point::max())};
  if (live.control()) {
    // The waker holds no ownership: a stop request that comes after the inputs are gone does
    // nothing.
    std::weak_ptr<LiveBodyInputs> weak = inputs;
    set_stop_waker(*live.control(), [weak] {
      if (auto waiting = weak.lock()) waiting->wake();
    });
  }
  // Both coroutines use flush from this frame by reference, which holds because && waits for both.
  // The timer returns no value, so the result is the loop's outcome alone.
  co_return co_await (run_live_loop(live, flush, inputs, body, limit, warnings, std::move(stop_reading), hasher) &&
                      run_flush_timer(flush, inputs));
}

}  // namespace corvanite
