#pragma once
// The execution driver: every HTTP execution runs as a task of its own, registered by
// key so that it can be cancelled, and bounded by the request's whole-request limit.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/http/hop_types.h"
#include "core/http/engine_state.h"
#include "core/http/stream_control.h"

namespace corvanite {

class Runtime;

//! A request as the pipeline hands it to the engine.
struct PreparedRequest {
  std::string id{};  //!< the request tab's id: the default cancel key
  std::string method{};
  std::string url{};
  std::vector<HeaderPair> headers{};
  std::shared_ptr<const std::string> body{};
  std::optional<std::string> content_type{};
  HopNetwork network{};
};

//! What the engine task runs: the send of one execution, given its reporting context.
using SendFunction =
    std::function<boost::asio::awaitable<Result<HopResponse>>(std::shared_ptr<TelemetryContext> context)>;

//! Where a task's end goes before its waiter resumes: called once on the task's lane when
//! the task has ended and left the registry, with the step that resumes the waiter, which
//! it runs exactly once, on any thread (work that follows the send goes there without a
//! hop back to the waiter's thread first).
using TaskHandOff = std::move_only_function<void(std::move_only_function<void()> resume)>;

//! Runs `send` as a registered task under `key`, bounded by `timeout_ms` (0: no limit).
//! Cancelling or dropping this wait aborts the task. With `hand_off`, the task's end goes
//! through it before this wait ends.
boost::asio::awaitable<Result<HopResponse>> engine_execute_task(Runtime& runtime, HttpEngineState& state,
                                                                std::string key, std::uint32_t timeout_ms,
                                                                EventSink on_event, SendFunction send,
                                                                TaskHandOff hand_off = {});

//! One execution of a prepared request: the URL parsed, then one hop. The scope is taken
//! by value: the coroutine starts after the call returns, when a temporary is gone.
boost::asio::awaitable<Result<HopResponse>> engine_execute(Runtime& runtime, HttpEngineState& state,
                                                           ExecScope scope, PreparedRequest request,
                                                           EventSink on_event = {});

//! Longest request URL the engine sends, as browsers bound theirs: 2 MiB.
inline constexpr std::size_t kMaxRequestUrlBytes = 2'097'152;

//! The request's URL text checked before anything is sent: trimmed, at most
//! kMaxRequestUrlBytes, "http://" put in front when it has no "://", http or https only,
//! with a host.
Result<url::Url> parse_request_url(std::string_view text);

//! True when an execution or a step was registered under `key` (and has been stopped).
bool cancel_in_flight_request(HttpEngineState& state, const std::string& key);

//! The error text of an execution or a step that was cancelled before it finished.
inline constexpr std::string_view kRequestCancelledText = "The request was cancelled before it finished";

//! Runs `step`, a part of a send that is no execution (a script phase), as a task
//! registered under `key` as an execution is: cancel_in_flight_request stops it, as does
//! cancelling this wait, by cancelling the step's waits (terminal). Completes once the
//! step has ended; true when it was stopped that way. A step that throws rethrows here.
boost::asio::awaitable<bool> run_cancellable_step(Runtime& runtime, HttpEngineState& state, std::string key,
                                                  boost::asio::awaitable<void> step);

}  // namespace corvanite
