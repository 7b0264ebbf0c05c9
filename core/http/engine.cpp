#include "core/http/engine.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <atomic>

#include "core/http/hop.h"
#include "core/runtime/deadlines.h"
#include "core/runtime/runtime.h"

namespace corvanite {

namespace asio = boost::asio;

//! The abort handle of one engine task. Aborting fires the task's cancellation on its
//! lane: every pending wait of the task ends, and it unwinds releasing what it holds.
//! A lane has one thread, so what is posted to it runs in order and never at once, as on
//! a strand; a plain executor also holds nothing of the lane that could outlive it (the
//! handle may be held by the shared context, in a time limit, after the lanes are gone).
class EngineTask : public std::enable_shared_from_this<EngineTask> {
 public:
  using Lane = asio::io_context::executor_type;

  EngineTask(Lane lane, std::uint64_t id) : lane_(std::move(lane)), id_(id) {}

  void abort() {
    if (finished_.load()) return;  // aborting an ended task does nothing
    aborted_.store(true);
    asio::post(lane_, [self = shared_from_this()] {
      if (!self->finished_.load()) self->signal_.emit(asio::cancellation_type::terminal);
    });
  }

  Lane& lane() { return lane_; }
  asio::cancellation_signal& signal() { return signal_; }
  std::uint64_t id() const { return id_; }
  bool aborted() const { return aborted_.load(); }
  void mark_finished() { finished_.store(true); }

 private:
  Lane lane_;
  asio::cancellation_signal signal_;  //!< emitted only on the lane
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

const std::string kCancelledText(kRequestCancelledText);

// The whole-request limit of one task. When it passes, the task is cancelled (as an
// abort cancels it) unless an open-ended stream runs or a finite stream has been asked
// to close itself (the send then ends normally); the send unwinds fully (sockets closed,
// waits ended) before the task returns the time-out.
struct RequestLimit {
  bool settled = false;    //!< the send has ended; touched on the task's lane only
  bool timed_out = false;  //!< the limit cancelled the task; lane only
};

asio::awaitable<Result<HopResponse>> engine_select_task(Deadlines& deadlines, std::shared_ptr<EngineTask> task,
                                                        std::uint32_t timeout_ms,
                                                        std::shared_ptr<TelemetryContext> context, SendFunction send) {
  if (task->aborted()) co_return make_error(CoreErrorKind::Cancelled, kCancelledText);
  if (timeout_ms == 0) co_return co_await send(context);
  auto limit = std::make_shared<RequestLimit>();
  const auto kept = deadlines.add(
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms),
      [limit, task, control = context->control] {
        asio::post(task->lane(), [limit, task, control] {
          if (limit->settled || task->aborted()) return;
          if (control->stream_state.load() == kOpenEndedStream || stop_live_stream(*control, true)) return;
          limit->timed_out = true;
          task->signal().emit(asio::cancellation_type::terminal);
        });
      });
  std::optional<Result<HopResponse>> outcome;
  try {
    outcome.emplace(co_await send(context));
  } catch (...) {
    // A wait that started after the limit cancelled the task throws; the send has
    // unwound all the same.
    if (!limit->timed_out) {
      limit->settled = true;
      deadlines.cancel(kept);
      throw;
    }
  }
  limit->settled = true;
  deadlines.cancel(kept);
  if (limit->timed_out) {
    co_return make_error(CoreErrorKind::NetworkError, fmt::format("Request timed out after {} ms", timeout_ms));
  }
  co_return std::move(*outcome);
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

//! The end of one engine task, awaited by whoever started it. The thread that ends the
//! task goes on with the waiter (a continuation of its own work, asio::defer) instead of
//! waking another thread for it. A cancelled wait ends with operation_aborted; the
//! outcome stays here until taken, so a cancelled wait never loses it.
class TaskEnd : public std::enable_shared_from_this<TaskEnd> {
 public:
  using Outcome = std::pair<std::exception_ptr, Result<HopResponse>>;

  //! Stores the outcome and resumes the waiter, if one waits.
  void complete(std::exception_ptr failure, Result<HopResponse> result) {
    Waiter waiter;
    {
      std::lock_guard lock(mutex_);
      value_.emplace(failure, std::move(result));
      waiter = std::exchange(waiter_, nullptr);
    }
    if (waiter) waiter(boost::system::error_code{});
  }

  std::optional<Outcome> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

  //! Ends when the outcome is stored (at once when it already is), or when the wait is
  //! cancelled.
  asio::awaitable<boost::system::error_code> wait() {
    auto initiate = [self = shared_from_this()](auto handler) {
      auto slot = asio::get_associated_cancellation_slot(handler);
      auto work = asio::make_work_guard(asio::get_associated_executor(handler));
      Waiter resume = [handler = std::move(handler), work = std::move(work)](boost::system::error_code ec) mutable {
        auto executor = work.get_executor();
        asio::defer(executor, [handler = std::move(handler), ec]() mutable { std::move(handler)(ec); });
      };
      std::unique_lock lock(self->mutex_);
      if (self->value_) {
        lock.unlock();
        resume(boost::system::error_code{});
        return;
      }
      // The slot is set before the waiter can be resumed: once it is stored, the task's
      // end may resume the waiting coroutine on another thread at any moment.
      if (slot.is_connected()) {
        slot.assign([self](asio::cancellation_type) {
          Waiter waiter;
          {
            std::lock_guard lock(self->mutex_);
            waiter = std::exchange(self->waiter_, nullptr);
          }
          if (waiter) waiter(asio::error::operation_aborted);
        });
      }
      self->waiter_ = std::move(resume);
    };
    // Named before the co_await: see spawn_blocking.
    auto token = asio::as_tuple(asio::use_awaitable);
    auto waiting =
        asio::async_initiate<decltype(token), void(boost::system::error_code)>(std::move(initiate), token);
    auto [ec] = co_await std::move(waiting);
    co_return ec;
  }

 private:
  using Waiter = std::move_only_function<void(boost::system::error_code)>;
  std::mutex mutex_;
  std::optional<Outcome> value_;
  Waiter waiter_;
};

}  // namespace

asio::awaitable<Result<HopResponse>> engine_execute_task(Runtime& runtime, HttpEngineState& state, std::string key,
                                                         std::uint32_t timeout_ms, EventSink on_event,
                                                         SendFunction send, TaskHandOff hand_off) {
  // Cancellation of this wait is handled here, as values: a cancelled caller must not
  // see an exception thrown from an await, and the task must be awaited to its end.
  const bool caller_throws = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);

  // The send runs on a send lane, the caller's when it runs on one: one thread takes all
  // of its socket events. Its time limits stay with the shared context, which posts to
  // the task when one passes.
  auto executor = co_await asio::this_coro::executor;
  auto task = std::make_shared<EngineTask>(runtime.send_lane(executor).get_executor(), next_task_id.fetch_add(1));
  auto control = std::make_shared<StreamControl>();
  auto context = std::make_shared<TelemetryContext>();
  context->control = control;
  context->on_event = std::move(on_event);
  auto end = std::make_shared<TaskEnd>();
  auto registry = state.in_flight;
  Deadlines& deadlines = deadlines_of(runtime);

  if (auto replaced = registry->insert(key, InFlightRequests::Entry{task, control})) replaced->task->abort();

  // The task removes its own entry when it ends (only while the entry still names it),
  // so a late cancel never reports success for an execution that is gone. The spawn
  // itself runs on the task's lane, ordered before any abort posted there; it is
  // deferred, so this thread starts it as soon as this wait is in place.
  asio::defer(task->lane(), [&deadlines, task, registry, key, end, timeout_ms, context, send = std::move(send),
                             hand_off = std::move(hand_off)]() mutable {
    asio::co_spawn(task->lane(), engine_select_task(deadlines, task, timeout_ms, context, std::move(send)),
                   asio::bind_cancellation_slot(
                       task->signal().slot(),
                       [end, task, registry, key, hand_off = std::move(hand_off)](std::exception_ptr failure,
                                                                                  Result<HopResponse> result) mutable {
                         task->mark_finished();
                         registry->remove_if_task(key, task.get());
                         if (!hand_off) {
                           end->complete(failure, std::move(result));
                           return;
                         }
                         hand_off([end, failure, result = std::move(result)]() mutable {
                           end->complete(failure, std::move(result));
                         });
                       }));
  });

  // Whoever awaits this execution may go away: the work then stops with it, and this
  // wait goes on until the task has unwound, so nothing it holds outlives the call.
  bool owner_gone = (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
  if (!owner_gone) owner_gone = (co_await end->wait()).failed();
  auto ended = end->take();
  if (!ended) {
    task->abort();
    // Aborted tasks unwind at once; the wait is bounded all the same.
    asio::steady_timer pause(executor);
    for (int step = 0; step < 60'000 && !ended; ++step) {
      pause.expires_after(std::chrono::milliseconds(1));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      ended = end->take();
    }
  }
  co_await asio::this_coro::throw_if_cancelled(caller_throws);

  if (owner_gone || !ended || task->aborted()) co_return make_error(CoreErrorKind::Cancelled, kCancelledText);
  auto& [failure, result] = *ended;
  if (failure) co_return make_error(CoreErrorKind::Internal, panic_text(task->id(), failure));
  co_return std::move(result);
}

asio::awaitable<Result<HopResponse>> engine_execute(Runtime& runtime, HttpEngineState& state, ExecScope scope,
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

asio::awaitable<bool> run_cancellable_step(Runtime& runtime, HttpEngineState& state, std::string key,
                                           asio::awaitable<void> step) {
  auto executor = co_await asio::this_coro::executor;
  auto task = std::make_shared<EngineTask>(runtime.send_lane(executor).get_executor(), next_task_id.fetch_add(1));
  auto registry = state.in_flight;
  if (auto replaced = registry->insert(key, InFlightRequests::Entry{task, std::make_shared<StreamControl>()})) {
    replaced->task->abort();
  }
  // The step starts on the task's lane, where its cancellation slot is set and where an
  // abort emits: the signal is touched on that one thread only. Cancelling this wait
  // aborts the task the same way.
  auto initiate = [task](auto handler, asio::awaitable<void> work) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([task](asio::cancellation_type type) {
        if (type != asio::cancellation_type::none) task->abort();
      });
    }
    auto resume = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::dispatch(task->lane(), [task, work = std::move(work), handler = std::move(handler),
                                  resume = std::move(resume)]() mutable {
      if (task->aborted()) {
        // Cancelled before it began: the step is never started.
        auto at = resume.get_executor();
        asio::dispatch(at, [handler = std::move(handler)]() mutable {
          auto slot = asio::get_associated_cancellation_slot(handler);
          if (slot.is_connected()) slot.clear();
          std::move(handler)(std::exception_ptr{});
        });
        return;
      }
      asio::co_spawn(task->lane(), std::move(work),
                     asio::bind_cancellation_slot(
                         task->signal().slot(),
                         [task, handler = std::move(handler), resume = std::move(resume)](std::exception_ptr failure) mutable {
                           task->mark_finished();
                           auto at = resume.get_executor();
                           asio::dispatch(at, [handler = std::move(handler), failure]() mutable {
                             auto slot = asio::get_associated_cancellation_slot(handler);
                             if (slot.is_connected()) slot.clear();
                             std::move(handler)(failure);
                           });
                         }));
    });
  };
  // Named before the co_await: GCC 12 destroys a temporary closure inside a co_await twice.
  auto token = asio::as_tuple(asio::use_awaitable);
  auto waiting = asio::async_initiate<decltype(token), void(std::exception_ptr)>(std::move(initiate), token,
                                                                                 std::move(step));
  auto [failure] = co_await std::move(waiting);
  task->mark_finished();
  registry->remove_if_task(key, task.get());
  if (failure) std::rethrow_exception(failure);
  co_return task->aborted();
}

}  // namespace corvanite
