#include "core/http/engine.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <atomic>

#include "core/http/hop.h"
#include "core/runtime/runtime.h"

namespace corvanite {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

//! The abort handle of one engine task. Aborting fires the task's cancellation on its
//! strand: every pending wait of the task ends, and it unwinds releasing what it holds.
class EngineTask : public std::enable_shared_from_this<EngineTask> {
 public:
  using Strand = asio::strand<asio::io_context::executor_type>;

  EngineTask(Strand strand, std::uint64_t id) : strand_(std::move(strand)), id_(id) {}

  void abort() {
    if (finished_.load()) return;  // aborting an ended task does nothing
    aborted_.store(true);
    asio::post(strand_, [self = shared_from_this()] {
      if (!self->finished_.load()) self->signal_.emit(asio::cancellation_type::terminal);
    });
  }

  Strand& strand() { return strand_; }
  asio::cancellation_signal& signal() { return signal_; }
  std::uint64_t id() const { return id_; }
  bool aborted() const { return aborted_.load(); }
  void mark_finished() { finished_.store(true); }

 private:
  Strand strand_;
  asio::cancellation_signal signal_;  //!< emitted only on the strand
  std::uint64_t id_;
  std::atomic<bool> aborted_{false};
  std::atomic<bool> finished_{false};
};

std::optional<InFlightRequests::Entry> InFlightRequests::insert(const std::string& key, Entry entry) {
  std::lock_guard lock(mutex_);
  std::optional<Entry> replaced;
  if (auto it = entries_.find(key); it != entries_.end()) replaced = std::move(it->second);
  entries_[key] = std::move(entry);
  return replaced;
}

void InFlightRequests::remove_if_task(const std::string& key, const EngineTask* task) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end() && it->second.task.get() == task) entries_.erase(it);
}

std::optional<InFlightRequests::Entry> InFlightRequests::find(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  return std::nullopt;
}

std::optional<InFlightRequests::Entry> InFlightRequests::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  Entry entry = std::move(it->second);
  entries_.erase(it);
  return entry;
}

std::size_t InFlightRequests::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

namespace {

std::atomic<std::uint64_t> next_task_id{1};

constexpr const char* kCancelledText = "The request was cancelled before it finished";

// Ends when the whole-request limit applies: not while an open-ended stream runs, and
// not once a finite stream has been asked to close itself (the send then ends normally).
asio::awaitable<void> whole_request_limit(std::uint32_t timeout_ms, std::shared_ptr<StreamControl> control) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, std::chrono::milliseconds(timeout_ms));
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  if (control->stream_state.load() == kOpenEndedStream || stop_live_stream(*control, true)) {
    timer.expires_at(std::chrono::steady_clock::time_point::max());
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<Result<HopResponse>> engine_select_task(std::shared_ptr<EngineTask> task, std::uint32_t timeout_ms,
                                                        std::shared_ptr<TelemetryContext> context, SendFunction send) {
  if (task->aborted()) co_return make_error(CoreErrorKind::Cancelled, kCancelledText);
  if (timeout_ms == 0) co_return co_await send(context);
  // The loser of the race is cancelled and awaited, so a timed-out send is fully
  // unwound (sockets closed, waits ended) before the error is returned.
  auto outcome = co_await (send(context) || whole_request_limit(timeout_ms, context->control));
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return make_error(CoreErrorKind::NetworkError, fmt::format("Request timed out after {} ms", timeout_ms));
}

std::string panic_text(std::uint64_t id, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return fmt::format("HTTP engine task failed: task {} panicked with message {}", id, debug_quote(e.what()));
  } catch (...) {
    return fmt::format("HTTP engine task failed: task {} panicked", id);
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

Result<url::Url> parse_request_url(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.empty()) return make_error(CoreErrorKind::InvalidConfig, "Request URL cannot be empty");
  if (text.size() > kMaxRequestUrlBytes) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Request URL is too long: {} bytes, the limit is {} bytes (2 MiB)", text.size(),
                                  kMaxRequestUrlBytes));
  }
  const std::string full = text.find("://") == std::string_view::npos ? "http://" + std::string(text) : std::string(text);
  auto parsed = url::parse_url(full);
  if (!parsed) return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid URL '{}': {}", text, parsed.error()));
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Unsupported URL scheme '{}://'. Use http:// or https://", parsed->scheme));
  }
  if (!parsed->host || parsed->host->empty()) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("URL '{}' has no host", text));
  }
  return std::move(*parsed);
}

namespace {

asio::awaitable<Result<HopResponse>> send_single_hop(Runtime& runtime, PreparedRequest request,
                                                     std::shared_ptr<TelemetryContext> context) {
  auto url = parse_request_url(request.url);
  if (!url) co_return std::unexpected(std::move(url).error());
  HopRequest hop{request.method, std::move(*url), std::move(request.headers), std::move(request.body),
                 std::move(request.content_type), false, std::move(request.network), std::move(context), {}};
  co_return co_await transport_send_hop(runtime, std::move(hop));
}

}  // namespace

asio::awaitable<Result<HopResponse>> engine_execute_task(Runtime& runtime, HttpEngineState& state, std::string key,
                                                         std::uint32_t timeout_ms, EventSink on_event,
                                                         SendFunction send) {
  // The task's outcome lands in a shared slot; the channel only says that it is there.
  // A cancelled receive may lose its message, never the outcome.
  struct Outcome {
    std::mutex mutex;
    std::optional<std::pair<std::exception_ptr, Result<HopResponse>>> value;
  };
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  // Cancellation of this wait is handled here, as values: a cancelled caller must not
  // see an exception thrown from an await, and the task must be awaited to its end.
  const bool caller_throws = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);

  auto task = std::make_shared<EngineTask>(asio::make_strand(runtime.io()), next_task_id.fetch_add(1));
  auto control = std::make_shared<StreamControl>();
  auto context = std::make_shared<TelemetryContext>();
  context->control = control;
  context->on_event = std::move(on_event);
  auto executor = co_await asio::this_coro::executor;
  auto done = std::make_shared<Channel>(executor, 1);
  auto outcome = std::make_shared<Outcome>();
  auto registry = state.in_flight;

  if (auto replaced = registry->insert(key, InFlightRequests::Entry{task, control})) replaced->task->abort();

  // The task removes its own entry when it ends (only while the entry still names it),
  // so a late cancel never reports success for an execution that is gone. The spawn
  // itself runs on the task's strand, ordered before any abort posted there.
  asio::post(task->strand(), [task, registry, key, done, outcome, timeout_ms, context, send = std::move(send)]() mutable {
    asio::co_spawn(task->strand(), engine_select_task(task, timeout_ms, context, std::move(send)),
                   asio::bind_cancellation_slot(
                       task->signal().slot(),
                       [done, outcome, task, registry, key](std::exception_ptr failure, Result<HopResponse> result) {
                         task->mark_finished();
                         registry->remove_if_task(key, task.get());
                         {
                           std::lock_guard lock(outcome->mutex);
                           outcome->value.emplace(failure, std::move(result));
                         }
                         done->try_send(boost::system::error_code{});
                       }));
  });
  auto take_outcome = [&outcome]() {
    std::lock_guard lock(outcome->mutex);
    return std::exchange(outcome->value, std::nullopt);
  };

  // Whoever awaits this execution may go away: the work then stops with it, and this
  // wait goes on until the task has unwound, so nothing it holds outlives the call.
  bool owner_gone = (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
  if (!owner_gone) {
    auto [ec] = co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
    owner_gone = ec.failed();
  }
  auto ended = take_outcome();
  if (!ended) {
    task->abort();
    // Aborted tasks unwind at once; the wait is bounded all the same.
    asio::steady_timer pause(executor);
    for (int step = 0; step < 60'000 && !ended; ++step) {
      pause.expires_after(std::chrono::milliseconds(1));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      ended = take_outcome();
    }
  }
  co_await asio::this_coro::throw_if_cancelled(caller_throws);

  if (owner_gone || !ended || task->aborted()) co_return make_error(CoreErrorKind::Cancelled, kCancelledText);
  auto& [failure, result] = *ended;
  if (failure) co_return make_error(CoreErrorKind::Internal, panic_text(task->id(), failure));
  co_return std::move(result);
}

asio::awaitable<Result<HopResponse>> engine_execute(Runtime& runtime, HttpEngineState& state, const ExecScope& scope,
                                                    PreparedRequest request, EventSink on_event) {
  std::string key = scope.cancel_key.value_or(request.id);
  const std::uint32_t timeout_ms = request.network.timeout_ms;
  SendFunction send = [&runtime, request = std::move(request)](std::shared_ptr<TelemetryContext> context) {
    return send_single_hop(runtime, request, std::move(context));
  };
  co_return co_await engine_execute_task(runtime, state, std::move(key), timeout_ms, std::move(on_event),
                                         std::move(send));
}

bool cancel_in_flight_request(HttpEngineState& state, const std::string& key) {
  auto entry = state.in_flight->find(key);
  if (!entry) return false;
  if (stop_live_stream(*entry->control, false)) return true;  // the hop closes its stream itself
  state.in_flight->remove_if_task(key, entry->task.get());
  entry->task->abort();
  return true;
}

}  // namespace corvanite
