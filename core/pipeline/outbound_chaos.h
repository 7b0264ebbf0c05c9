#pragma once
// Chaos Mode on the user's own sends. Before the HTTP engine is called, the send asks the
// chaos engine for a plan under the outbound target and carries out what comes before a
// send: a drop (the send fails, nothing is sent), a latency wait, or an error answer made
// up in the server's place. After the engine returned, the rest is carried out on the
// result: a cut or garbled body, the latency added to the timing, one warning, one row of
// the Mock & Chaos log. The waits are registered under the send's cancel key, so that a
// cancel ends them at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/chaos/chaos_log.h"
#include "core/chaos/fault_roll.h"
#include "core/error.h"
#include "core/http/execution_result.h"
#include "core/models/request_tab.h"

namespace corvanite {
struct SendContext;
}  // namespace corvanite

namespace corvanite::pipeline {

//! What the first half hands to the second: the plan, the actions so far with the
//! request's summary and the start instant, and whether the answer was made up.
struct PendingOutboundChaos {
  ChaosPlan plan;
  OutboundChaosRequest request;
  bool invented = false;
};

//! The first half's outcome: nothing pending (send normally, no chaos), pending (send
//! normally, then finish), or pending with an answer to use instead of sending.
struct OutboundChaosStart {
  std::optional<PendingOutboundChaos> pending;
  std::optional<HttpExecutionResult> invented;
};

//! Whether `url` addresses a listener on this machine at `port`: "http://" put in front
//! when it has no "://"; the host localhost, an IPv4 address 127.x.x.x or 0.0.0.0, or the
//! IPv6 address ::1 or ::; the written port, else the scheme's default, equal to `port`. A
//! URL that does not parse addresses nothing.
bool url_addresses_local_port(std::string_view url, std::uint16_t port);

//! Whether the URL addresses one of the mock servers that listen now.
bool is_running_mock_target(const SendContext& engine, std::string_view url);

//! Decides and carries out the faults that come before a send of `tab` (its URL already
//! expanded): none unless Chaos Mode is on for outbound sends, and none for a running
//! mock server's address while mock servers are a target too. A reset fails at once, a
//! hang fails after its wait (cut to the request's timeout), both with NetworkError and
//! after their log row; an error gives the made-up answer (also kept among the recent
//! executions). A cancel under `cancel_key` during a wait fails it with Cancelled.
boost::asio::awaitable<Result<OutboundChaosStart>> apply_outbound_chaos(const SendContext& engine,
                                                                        const RequestTabState& tab,
                                                                        std::string cancel_key);

//! The answer chaos gives instead of the server: `status` with the injected body and
//! headers plus `X-Corvanite-Chaos`, timed from the start instant. Also kept among the
//! recent executions under its new execution id, so that its raw body and head can be
//! fetched as a sent request's can.
HttpExecutionResult invented_chaos_answer(const SendContext& engine, const RequestTabState& tab, std::uint16_t status,
                                          const OutboundChaosRequest& request);

//! Carries out the rest of the plan on the result: the body fault on `result.body` (the
//! body history and chaining record; the recent-executions entry gets the damaged body
//! while it is still held), the latency added to `ttfb_us` and `total_us` of a sent
//! request, the warning, and the log row. Never fails.
void finish_outbound_chaos(const SendContext& engine, PendingOutboundChaos pending, HttpExecutionResult& result);

}  // namespace corvanite::pipeline
