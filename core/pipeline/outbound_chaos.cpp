/*
 * Applies simulated network faults to requests the program sends, in two halves around the real
 * exchange. apply_outbound_chaos rolls a plan from the active policy, then fails the send, delays
 * it, or supplies an invented answer in place of the server's. If the send goes on, the plan and
 * the request summary travel in a PendingOutboundChaos to finish_outbound_chaos, which damages the
 * body, corrects the timings, adds a warning and writes the log entry. Drops are logged in the
 * first half, since they produce no result for the second. The cache of recent executions is kept
 * in step with the altered result.
 */
#include "core/pipeline/outbound_chaos.h"

#include <chrono>
#include <memory>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/chaos/body_faults.h"
#include "core/chaos/chaos_action.h"
#include "core/chaos/chaos_engine.h"
#include "core/chaos/injected_error.h"
#include "core/chaos/policy_read.h"
#include "core/context/send_context.h"
#include "core/http/body_preview.h"
#include "core/http/engine.h"
#include "core/http/recent_executions.h"
#include "core/http/status_reason.h"
#include "core/runtime/blocking.h"
#include "core/url/url.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "core/util/uuid.h"

namespace corvanite::pipeline {

namespace asio = boost::asio;

// Compares by the text of the host, without a name lookup: a domain that resolves to this machine
// is not recognised. A URL that does not parse, or has no host, counts as not local.
bool url_addresses_local_port(std::string_view url, std::uint16_t port) {
  std::string text(url);
  // Without a scheme, "localhost:8080/x" could be read as a scheme named localhost; with the
  // prefix it yields host localhost and port 8080.
  if (text.find("://") == std::string::npos) text = "http://" + text;
  const auto parsed = url::parse_url(text);
  if (!parsed || !parsed->host) return false;
  const std::string& host = *parsed->host;
  bool local = false;
  switch (parsed->host_kind) {
    case url::HostKind::Domain: local = equal_ignoring_ascii_case(host, "localhost"); break;
    // The whole 127.x.x.x range is loopback. The host kind is checked first, so a domain name that
    // merely begins with "127." does not match.
    case url::HostKind::Ipv4: local = host.starts_with("127.") || host == "0.0.0.0"; break;
    case url::HostKind::Ipv6: local = host == "[::1]" || host == "[::]"; break;
    default: break;
  }
  return local && parsed->port_or_default() == port;
}

// The ports are asked for on each call, so servers started or stopped since the last send are
// taken into account.
bool is_running_mock_target(const SendContext& engine, std::string_view url) {
  for (const std::uint16_t port : running_mock_server_ports(engine)) {
    if (url_addresses_local_port(url, port)) return true;
  }
  return false;
}

namespace {

//! The enabled header rows whose names are not blank, as the log and the made-up answer
//! show the request.
std::vector<KeyValueRow> outbound_summary_headers(const RequestTabState& tab) {
  // Holds copies of the rows, so the summary stays valid for the log even after the tab changes.
  std::vector<KeyValueRow> rows;
  for (const auto& row : tab.headers) {
    if (row.enabled && !is_blank_text(row.key)) rows.push_back(row);
  }
  return rows;
}

// as_tuple turns an aborted wait into a returned error code instead of an exception. The code is
// dropped here, because the caller learns of a cancel from run_cancellable_step.
asio::awaitable<void> hold_outbound_send(std::chrono::milliseconds wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

//! Waits `ms` as a step registered under the send's cancel key; false when a cancel
//! (or the end of the waiting task) ended it first.
asio::awaitable<bool> wait_under_cancel_key(const SendContext& engine, std::string cancel_key, std::uint32_t ms) {
  HttpEngineState http = engine.http;  // shares the registry of sends in flight
  // The step reports true for cancelled, and the return value turns that round: true means the
  // full time has passed.
  const bool cancelled = co_await run_cancellable_step(*engine.runtime, http, std::move(cancel_key),
                                                       hold_outbound_send(std::chrono::milliseconds(ms)));
  co_return !cancelled;
}

// Builds the status line and one line per header, for example "HTTP/1.1 503 Service Unavailable"
// first. The blank line that ends a head on the wire is not added.
std::string invented_response_head(std::uint16_t status, std::string_view reason,
                                   const std::vector<KeyValueRow>& headers) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status, reason);
  for (const auto& row : headers) head += row.key + ": " + row.value + "\r\n";
  return head;
}

// Needs a body that is not null and a content type already set, since both decide the preview. It
// must run again whenever the body is replaced, or the preview and the JSON and binary flags would
// describe the old one.
void refresh_outbound_body_preview(HttpExecutionResult& result) {
  auto preview = body_preview_text(*result.body, result.content_type);
  result.body_preview = std::move(preview.text);
  result.body_preview_truncated = preview.truncated;
  result.body_is_binary = preview.is_binary;
  result.body_is_json = preview.is_json;
}

}  // namespace

// Fills a result as a real exchange would, so later steps can treat it alike, and stores it among
// the recent executions under a fresh id. The actions in the request must be complete before the
// call, because they are written into a response header.
HttpExecutionResult invented_chaos_answer(const SendContext& engine, const RequestTabState& tab, std::uint16_t status,
                                          const OutboundChaosRequest& request) {
  const std::string reason(canonical_reason(status));
  HttpExecutionResult result;
  result.request_id = tab.id;
  result.execution_id = uuid_v4();
  result.started_at = now_rfc3339_utc();
  result.method = request.method;
  result.final_url = request.url;
  result.status_code = status;
  result.status_text = reason;
  result.http_version = "HTTP/1.1";
  result.request_headers = request.headers;
  result.request_body_bytes = request.body.size();
  result.headers = header_map_to_pairs(injected_error_headers(status));
  // Appended before the response head is built from the same list, so that the head shows it too.
  result.headers.push_back(KeyValueRow{"", "X-Corvanite-Chaos", chaos_header_value(request.actions), "", true});
  for (const auto& row : result.headers) {
    // The first match wins. The type is taken from the made-up headers so that the preview below
    // agrees with them.
    if (equal_ignoring_ascii_case(row.key, "content-type")) {
      result.content_type = row.value;
      break;
    }
  }
  result.body = std::make_shared<const std::string>(injected_error_body(status));
  result.request_body = std::make_shared<const std::string>(request.body);
  result.body_size_bytes = result.body->size();
  // Nothing was compressed, so the encoded size equals the body size.
  result.encoded_body_size_bytes = result.body->size();
  refresh_outbound_body_preview(result);
  // Counted from before any injected latency, so a wait of 200 ms is already in these figures as
  // about 200000 microseconds. finish_outbound_chaos therefore does not add it again for an
  // invented answer.
  const std::uint64_t elapsed = micros_between(request.started_at, std::chrono::steady_clock::now());
  result.timing.ttfb_us = elapsed;
  result.timing.total_us = elapsed;
  result.wire.response_head = invented_response_head(status, reason, result.headers);

  CachedExecution cached;
  cached.content_type = result.content_type;
  cached.received = result.wire.response_head;
  cached.method = result.method;
  cached.url = result.final_url;
  cached.status_text = result.status_text;
  cached.http_version = result.http_version;
  cached.headers = result.headers;
  cached.started_at = result.started_at;
  cached.timing = result.timing;
  cached.status_code = status;
  // The cache entry shares the body with the result instead of copying the text.
  cached.body = result.body;
  store_recent_execution(*engine.http.recent, result.execution_id, std::move(cached));
  return result;
}

// Three outcomes: an error that ends the send, a start without pending faults (send as usual), or
// a start with pending faults that finish_outbound_chaos must complete. A drop is handled before
// latency and error status, so a plan with a drop does not reach those.
asio::awaitable<Result<OutboundChaosStart>> apply_outbound_chaos(const SendContext& engine, const RequestTabState& tab,
                                                                 std::string cancel_key) {
  OutboundChaosStart start;
  // Without a chaos engine the send is untouched. The log calls further down dereference the
  // pointer and rely on this return.
  if (!engine.chaos) co_return start;
  // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
  auto reading = read_active_chaos_policy(engine.chaos, blocking_pool(*engine.runtime));
  const ChaosPolicy policy = co_await std::move(reading);
  if (!policy.enabled || !policy.targets.outbound) co_return start;
  // When the policy covers mock servers too, a request to a running one gets no outbound faults,
  // so the two kinds do not add up on one request.
  if (policy.targets.mock && is_running_mock_target(engine, tab.url)) co_return start;
  auto plan = roll_chaos_faults(policy, ChaosSource::Outbound, tab.url, thread_chaos_random());
  if (!plan) co_return start;

  PendingOutboundChaos pending;
  pending.plan = *plan;
  OutboundChaosRequest& request = pending.request;
  // Taken before any wait, so the elapsed time of an invented answer includes the injected delay.
  request.started_at = std::chrono::steady_clock::now();
  // The enum value is the index into the name table, so the two must keep the same order.
  request.method = std::string(kHttpMethodNames[static_cast<std::size_t>(tab.method)]);
  request.url = tab.url;
  request.headers = outbound_summary_headers(tab);
  request.body = tab.body;

  if (plan->drop == DropMode::Reset) {
    request.actions.push_back(ChaosResetAction{});
    // Logged with no status, headers or body, as no response exists.
    log_outbound_chaos(*engine.chaos, request, std::nullopt, ChaosOutcome::Reset, {}, {},
                       "Connection reset before anything was sent (chaos)");
    co_return make_error(CoreErrorKind::NetworkError,
                         "Connection reset by peer: Corvanite Chaos Mode dropped this request (simulated TCP reset). "
                         "Nothing was sent to the server.");
  }
  if (plan->drop == DropMode::Hang) {
    const std::uint32_t timeout_ms = tab.network.timeout_ms;
    // A timeout of 0 means no limit. A hang of 30000 ms with a timeout of 5000 ms waits 5000; a
    // hang of 3000 ms waits its full 3000.
    const std::uint32_t wait = timeout_ms != 0 ? std::min(plan->hang_ms, timeout_ms) : plan->hang_ms;
    request.actions.push_back(ChaosHangAction{wait});
    // Written before the wait, so a hang that the user cancels is in the log as well, with the
    // planned time.
    log_outbound_chaos(*engine.chaos, request, std::nullopt, ChaosOutcome::Hung, {}, {},
                       fmt::format("Connection held open for {} ms (chaos)", wait));
    if (!co_await wait_under_cancel_key(engine, std::move(cancel_key), wait)) {
      co_return make_error(CoreErrorKind::Cancelled, std::string(kRequestCancelledText));
    }
    // Picks the error the user would have met: a timeout if the hang lasted at least that long,
    // equality included, otherwise a reset. With 5000 against 5000 it is a timeout.
    if (timeout_ms != 0 && plan->hang_ms >= timeout_ms) {
      co_return make_error(CoreErrorKind::NetworkError,
                           fmt::format("Request timed out after {} ms: Corvanite Chaos Mode held the connection open "
                                       "without an answer.",
                                       timeout_ms));
    }
    co_return make_error(CoreErrorKind::NetworkError,
                         fmt::format("Connection reset by peer after {} ms without a response (Corvanite Chaos Mode).",
                                     wait));
  }
  if (plan->latency_ms) {
    request.actions.push_back(ChaosLatencyAction{*plan->latency_ms});
    // The real exchange starts after this wait, so a cancel here ends the send before anything
    // goes out.
    if (!co_await wait_under_cancel_key(engine, cancel_key, *plan->latency_ms)) {
      co_return make_error(CoreErrorKind::Cancelled, std::string(kRequestCancelledText));
    }
  }
  // Comes after the latency, so an invented answer is delayed as well and its header names both
  // actions.
  if (plan->error_status) {
    request.actions.push_back(ChaosErrorAction{*plan->error_status});
    pending.invented = true;
    start.invented = invented_chaos_answer(engine, tab, *plan->error_status, request);
  }
  // request refers into pending, so it must not be used after this move.
  start.pending = std::move(pending);
  co_return start;
}

// Call it once with the pending faults of a successful start, after the result is there, invented
// or real. The order inside matters: the actions must be complete before they are described, and
// the body final before it is logged.
void finish_outbound_chaos(const SendContext& engine, PendingOutboundChaos pending, HttpExecutionResult& result) {
  auto& actions = pending.request.actions;
  // An invented answer keeps its body whole, since no server response exists to damage.
  if (pending.plan.corrupt && !pending.invented) {
    // The conditional expression makes a copy whose life the reference extends, so body keeps the
    // original text after result.body is replaced below.
    const std::string& body = result.body ? *result.body : std::string();
    if (body.empty()) {
      actions.push_back(ChaosSkippedAction{"corruption", "the response has no body"});
    } else if (result.body_truncated) {
      // Only part of such a body is held, so damaging it would not show what the server's full
      // answer would look like; the skip is recorded instead.
      actions.push_back(ChaosSkippedAction{"corruption", "the body was too large"});
    } else {
      std::string damaged;
      if (*pending.plan.corrupt == CorruptMode::Truncate) {
        damaged = truncate_body(body, thread_chaos_random());
        // Records both lengths, so the log can show how much was cut. The conversion caps at the
        // 32-bit maximum instead of wrapping round.
        actions.push_back(ChaosTruncateAction{saturating_u32(body.size()), saturating_u32(damaged.size())});
      } else {
        auto corrupted = corrupt_body(body, thread_chaos_random());
        damaged = std::move(corrupted.body);
        actions.push_back(ChaosCorruptAction{corrupted.count});
      }
      result.body = std::make_shared<const std::string>(std::move(damaged));
      // The hash belonged to the undamaged body and would no longer match.
      result.body_sha256.reset();
      // The entry may have left the cache by now. If it is held, a changed copy replaces it, so
      // that a reader of the cache sees the same damaged body as the result.
      if (auto held = engine.http.recent->find(result.execution_id)) {
        CachedExecution changed = *held;
        changed.body = result.body;
        (void)engine.http.recent->replace_if_held(result.execution_id, std::move(changed));
      }
      // The encoded size stays as received, because the damage happens after the transfer.
      result.body_size_bytes = result.body->size();
      refresh_outbound_body_preview(result);
    }
  }
  // The delay ran before the real exchange, whose timings do not include it: 250 ms adds 250000
  // microseconds to both. Widening to 64 bits first matters, as a 32-bit product would overflow
  // above 4294967 ms.
  if (pending.plan.latency_ms && !pending.invented) {
    result.timing.ttfb_us += std::uint64_t{*pending.plan.latency_ms} * 1000;
    result.timing.total_us += std::uint64_t{*pending.plan.latency_ms} * 1000;
  }
  const std::string text = describe_chaos_actions(actions);
  // With no action to describe, no warning is added, but the log entry below is still written.
  if (!text.empty()) {
    result.warnings.push_back(
        pending.invented
            ? fmt::format("Corvanite Chaos Mode answered instead of the server ({}); the request was not sent.", text)
            : fmt::format("Corvanite Chaos Mode (outbound) changed this request: {}.", text));
  }
  // The log receives the body as the user sees it, after any damage, and an empty text when there
  // is none.
  log_outbound_chaos(*engine.chaos, pending.request, result.status_code, ChaosOutcome::Responded, result.headers,
                     result.body ? *result.body : std::string());
}

}  // namespace corvanite::pipeline
