#pragma once
// One execution of an HTTP request tab: the URL and header rows checked, the body built
// (files read before any connection opens), the hop sent, the body decoded and
// previewed, the result assembled and kept among the recent executions.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/models/exec_scope.h"
#include "core/http/engine_state.h"
#include "core/http/execution_result.h"
#include "core/http/hop_types.h"
#include "core/http/telemetry.h"
#include "core/models/request_tab.h"

namespace corvanite {

class Runtime;

//! The hop's view of the request's effective network settings.
HopNetwork hop_network_from_settings(const NetworkSettings& settings);

//! The send itself, inside the execution driver's task. `client_cert_passphrase` is the
//! resolved secret (not a `$keychain:` reference). `max_body_bytes` bounds both the raw
//! body the hop keeps and every decoding step. `same_origin_redirects_only`: a redirect
//! to another origin ends the send with the redirect response. Without `execution_id`
//! the execution gets a new UUID. `add_default_headers` false: the request's own
//! headers only (ExecScope::add_default_headers); the request's `omit_default_headers`:
//! the same, except that a body's Content-Type is still added when no row names one.
//! The request is read where it stands: it must outlive the send.
boost::asio::awaitable<Result<HttpExecutionResult>> send_request(
    Runtime& runtime, const RequestTabState& request, std::string client_cert_passphrase, HttpEngineState state,
    std::shared_ptr<TelemetryContext> context, std::uint64_t max_body_bytes = kMaxResponseBodyBytes,
    StreamSink on_stream = {}, bool same_origin_redirects_only = false,
    std::optional<std::string> execution_id = std::nullopt, bool add_default_headers = true);

//! Work on a send's result before its caller resumes: given the result (empty when the
//! send failed or was stopped) and the step that resumes the caller, which it runs exactly
//! once, on any thread, when its work is done.
using AfterSend = std::move_only_function<void(std::shared_ptr<std::optional<HttpExecutionResult>> result,
                                               std::move_only_function<void()> resume)>;

//! Runs `send_request` as a registered execution (key: the scope's cancel key, else the
//! tab's id) under the request's whole-request time limit, with the scope's execution id.
//! With `on_stream`, a response that qualifies is also shown live while it arrives; the
//! result stays complete. The scope is taken by value: the coroutine starts after the call
//! returns.
//! With `after`, work on the result runs before the caller resumes, handed the result from
//! the send's lane (see TaskHandOff).
//! The request is held, never copied: the task reads it where it stands until it ends.
boost::asio::awaitable<Result<HttpExecutionResult>> engine_execute(
    Runtime& runtime, HttpEngineState& state, ExecScope scope, std::shared_ptr<const RequestTabState> request,
    std::string client_cert_passphrase, EventSink on_event = {},
    std::uint64_t max_body_bytes = kMaxResponseBodyBytes, StreamSink on_stream = {}, AfterSend after = {});

//! The same for a request handed over whole.
inline boost::asio::awaitable<Result<HttpExecutionResult>> engine_execute(
    Runtime& runtime, HttpEngineState& state, ExecScope scope, RequestTabState request,
    std::string client_cert_passphrase, EventSink on_event = {},
    std::uint64_t max_body_bytes = kMaxResponseBodyBytes, StreamSink on_stream = {}, AfterSend after = {}) {
  return engine_execute(runtime, state, std::move(scope), std::make_shared<const RequestTabState>(std::move(request)),
                        std::move(client_cert_passphrase), std::move(on_event), max_body_bytes, std::move(on_stream),
                        std::move(after));
}

}  // namespace corvanite
