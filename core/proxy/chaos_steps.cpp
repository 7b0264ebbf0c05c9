#include "core/proxy/chaos_steps.h"

#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/read.hpp>
#include <fmt/core.h>

#include "core/chaos/body_faults.h"
#include "core/chaos/chaos_engine.h"
#include "core/chaos/injected_error.h"
#include "core/chaos/policy_read.h"
#include "core/http/request_head.h"
#include "core/http/status_reason.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/stop_signal.h"
#include "core/proxy/store/exchange_store.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/servers/http1/head_rows.h"

namespace corvanite {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

//! Waits `ms`, or until the proxy's stop. Holds no lock. The stop's callback only posts
//! the cancel to the connection's strand, where the timer lives.
asio::awaitable<void> hold_proxied_request(std::uint32_t ms, std::shared_ptr<ProxyStopSignal> stop) {
  if (ms == 0 || (stop && stop->is_raised())) co_return;
  const auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, std::chrono::milliseconds(ms));
  ProxyStopSignal::Registration registered;
  if (stop) {
    registered = stop->on_raise([timer, executor] { asio::post(executor, [timer] { timer->cancel(); }); });
  }
  co_await timer->async_wait(kTuple);
}

//! The rows of an injected error: its own headers, then X-Corvanite-Chaos.
std::vector<KeyValueRow> injected_error_rows(std::uint16_t status, const std::vector<ChaosAction>& actions) {
  std::vector<KeyValueRow> rows;
  for (auto& [name, value] : injected_error_headers(status)) rows.push_back(KeyValueRow{"", name, value, "", true});
  rows.push_back(KeyValueRow{"", "X-Corvanite-Chaos", chaos_header_value(actions), "", true});
  return rows;
}

}  // namespace

asio::awaitable<std::optional<ChaosPlan>> draw_proxy_chaos_plan(ProxyServer& server, asio::thread_pool& blocking,
                                                               bool upgrade, std::string_view url) {
  if (upgrade) co_return std::nullopt;
  std::shared_ptr<ChaosEngine> chaos = server.chaos.load();
  if (!chaos) co_return std::nullopt;
  if (chaos_policy_loaded(*chaos)) {
    // The loaded policy is rolled where it stands, under its readers' lock: no copy.
    std::optional<ChaosPlan> plan;
    {
      std::shared_lock lock(chaos->policy_mutex);
      plan = roll_chaos_faults(chaos->policy, ChaosSource::Proxy, url, thread_chaos_random());
    }
    co_return plan;
  }
  // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
  auto reading = read_active_chaos_policy(std::move(chaos), blocking);
  const ChaosPolicy policy = co_await std::move(reading);
  co_return roll_chaos_faults(policy, ChaosSource::Proxy, url, thread_chaos_random());
}

asio::awaitable<ChaosBeforeForwarding> apply_chaos_before_forwarding(ProxyServer& server, const ChaosPlan& plan,
                                                                     const ChaosRequestInfo& info,
                                                                     const std::optional<std::string>& exchange_id,
                                                                     std::shared_ptr<ProxyStopSignal> stop) {
  ChaosBeforeForwarding decided;
  if (plan.drop) {
    const bool hang = *plan.drop == DropMode::Hang;
    const std::vector<ChaosAction> action{hang ? ChaosAction{ChaosHangAction{plan.hang_ms}}
                                               : ChaosAction{ChaosResetAction{}}};
    const std::string note = hang ? fmt::format("Chaos: connection held open {} ms, then reset", plan.hang_ms)
                                  : std::string("Chaos: connection reset before forwarding");
    log_proxy_chaos(server, info, std::nullopt, hang ? ChaosOutcome::Hung : ChaosOutcome::Reset, action, {}, {});
    if (exchange_id) {
      update_exchange(server, *exchange_id, [words = describe_chaos_actions(action)](ProxyExchangeRecord& record) {
        record.summary.chaos = words;
      });
    }
    if (hang) co_await hold_proxied_request(plan.hang_ms, stop);
    if (exchange_id) fail_exchange(server, *exchange_id, note, info.started);
    decided.next = ChaosBeforeForwarding::Next::Abort;
    decided.actions = action;
    co_return decided;
  }
  if (plan.latency_ms) {
    decided.actions.push_back(ChaosLatencyAction{*plan.latency_ms});
    co_await hold_proxied_request(*plan.latency_ms, stop);
  }
  if (!plan.error_status) co_return decided;

  const std::uint16_t status = *plan.error_status;
  decided.actions.push_back(ChaosErrorAction{status});
  std::string body = injected_error_body(status);
  std::vector<KeyValueRow> rows = injected_error_rows(status, decided.actions);
  Http1Answer answer;
  answer.result(status >= 100 && status <= 999 ? status : 500);
  const std::string_view reason = canonical_reason(status);
  if (!reason.empty()) answer.reason(reason);
  for (const auto& row : rows) {
    if (is_valid_header_value(row.value)) answer.insert(row.key, row.value);
  }
  answer.body() = body;
  if (exchange_id) {
    update_exchange(server, *exchange_id, [&](ProxyExchangeRecord& record) {
      const std::uint32_t elapsed = exchange_elapsed_ms(info.started);
      ProxyExchangeSummary& s = record.summary;
      record.response_headers = rows;
      record.response_status_text = std::string(reason);
      record.response_body = body;
      record.timing.ttfb_ms = elapsed;
      record.timing.total_ms = elapsed;
      s.status = status;
      s.response_content_type = "application/json";
      s.response_size = saturated_u32(body.size());
      s.duration_ms = elapsed;
      s.state = ProxyExchangeState::Complete;
      s.chaos = describe_chaos_actions(decided.actions);
    });
  }
  log_proxy_chaos(server, info, status, ChaosOutcome::Responded, decided.actions, std::move(rows), body);
  decided.next = ChaosBeforeForwarding::Next::Answer;
  decided.answer = std::move(answer);
  co_return decided;
}

bool chaos_body_fault_applies(const http::fields& response_head) {
  const auto found = response_head.find(http::field::content_length);
  if (found == response_head.end()) return false;
  std::string_view text(found->value().data(), found->value().size());
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t length = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
    if (length > kChaosBodyLimit) return false;
  }
  return length >= 1;
}

ChaosSkippedAction chaos_body_fault_skipped() {
  return ChaosSkippedAction{"corruption", std::string(kChaosBodySkipReason)};
}

asio::awaitable<boost::system::error_code> read_whole_origin_body(
    Http1Client& origin, http::response_parser<http::buffer_body>& parser, std::string& body) {
  std::vector<char> chunk(65536);
  origin.buffer.reserve(chunk.size());  // else the reads take 512 bytes at a time
  // Each turn reads a piece; the parser ends the loop at the body's end, which the
  // checked length bounds.
  while (!parser.is_done()) {
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    auto [ec, n] = co_await http::async_read_some(origin.stream, origin.buffer, parser, kTuple);
    if (ec == http::error::need_buffer) ec = {};
    body.append(chunk.data(), chunk.size() - parser.get().body().size);
    if (ec) co_return ec;
  }
  co_return boost::system::error_code{};
}

std::string apply_chaos_body_fault(ProxyServer& server, const ChaosRequestInfo& info,
                                   const std::optional<std::string>& exchange_id, CorruptMode mode,
                                   std::vector<ChaosAction>& actions, std::uint16_t status,
                                   http::fields& response_head, std::string_view body) {
  std::string changed;
  if (mode == CorruptMode::Truncate) {
    changed = truncate_body(body, thread_chaos_random());
    actions.push_back(ChaosTruncateAction{saturating_u32(body.size()), saturating_u32(changed.size())});
  } else {
    CorruptedBody corrupted = corrupt_body(body, thread_chaos_random());
    changed = std::move(corrupted.body);
    actions.push_back(ChaosCorruptAction{corrupted.count});
  }
  // By name, so that it goes out in lower case like the other forwarded names.
  response_head.erase(http::field::content_length);
  response_head.insert("content-length", std::to_string(changed.size()));
  set_chaos_header(response_head, actions);
  std::vector<KeyValueRow> rows = received_head_rows(response_head);
  if (exchange_id) {
    update_exchange(server, *exchange_id, [&](ProxyExchangeRecord& record) {
      const std::uint32_t elapsed = exchange_elapsed_ms(info.started);
      record.response_headers = rows;
      record.response_body = changed;
      record.timing.total_ms = elapsed;
      record.summary.response_size = saturated_u32(changed.size());
      record.summary.duration_ms = elapsed;
      record.summary.state = ProxyExchangeState::Complete;
      record.summary.chaos = describe_chaos_actions(actions);
    });
  }
  log_proxy_chaos(server, info, status, ChaosOutcome::Responded, actions, std::move(rows), changed);
  return changed;
}

}  // namespace corvanite
