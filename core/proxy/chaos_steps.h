#pragma once
// Chaos Mode acting on a proxied request, at three points of its handling: when its head
// arrives (the plan is drawn), before it is forwarded (a drop ends the connection without
// an answer, a latency waits, an injected error answers in the origin's place), and when
// the origin's answer head has arrived (its body cut or garbled when its length is known
// and at most 8 MiB; otherwise only marked). What was applied is reported in the
// X-Corvanite-Chaos header, as words on the exchange and as a row of the chaos log.
// Asio-heavy: include only where requests are forwarded.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/parser.hpp>

#include "core/chaos/chaos_action.h"
#include "core/chaos/fault_roll.h"
#include "core/proxy/store/exchange_chaos.h"
#include "core/proxy/upstream.h"
#include "core/servers/http1/answer_writer.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;
class ProxyStopSignal;

//! "the body is streamed, empty or larger than 8 MB": why a corruption was not applied.
inline constexpr std::string_view kChaosBodySkipReason = "the body is streamed, empty or larger than 8 MB";
//! The largest body a corruption reads whole (8 MiB).
inline constexpr std::uint64_t kChaosBodyLimit = 8'388'608;

//! The plan for one proxied request: none for an upgrade (WebSocket and other protocol
//! switches pass untouched), without a chaos engine, or when the engine draws none for
//! the target proxy and `url`. Drawn whether the exchange is recorded or not.
boost::asio::awaitable<std::optional<ChaosPlan>> draw_proxy_chaos_plan(ProxyServer& server,
                                                                      boost::asio::thread_pool& blocking,
                                                                      bool upgrade, std::string_view url);

//! What the step before forwarding decided.
struct ChaosBeforeForwarding {
  enum class Next {
    Forward,  //!< forward the request (after any latency)
    Abort,    //!< end the client connection at once with a reset, without an answer
    Answer,   //!< write `answer` instead of forwarding; the request body is never read
  };
  Next next = Next::Forward;
  std::vector<ChaosAction> actions;  //!< applied so far, in order
  std::optional<Http1Answer> answer;
};

//! Applies the faults that come before forwarding. A drop: the log row at once (outcome
//! reset or hung), the words on the exchange, the hang waited, the exchange failed with
//! "Chaos: connection reset before forwarding" or "Chaos: connection held open <ms> ms,
//! then reset". A latency waits. An injected error completes the exchange in one change
//! and is logged with its body. Waits hold no lock; the stop signal ends them early.
boost::asio::awaitable<ChaosBeforeForwarding> apply_chaos_before_forwarding(
    ProxyServer& server, const ChaosPlan& plan, const ChaosRequestInfo& info,
    const std::optional<std::string>& exchange_id, std::shared_ptr<ProxyStopSignal> stop);

//! Whether a corruption may change the answer's body: a Content-Length of an optional "+"
//! and digits only, between 1 and 8 MiB.
bool chaos_body_fault_applies(const boost::beast::http::fields& response_head);

//! The action of a corruption that could not be applied.
ChaosSkippedAction chaos_body_fault_skipped();

//! Reads the rest of the answer's body whole (its length already checked); the HTTP
//! library's error when the origin does not send all of it.
boost::asio::awaitable<boost::system::error_code> read_whole_origin_body(
    Http1Client& origin, boost::beast::http::response_parser<boost::beast::http::buffer_body>& parser,
    std::string& body);

//! The body changed by the corruption `mode`, its action appended, Content-Length and
//! X-Corvanite-Chaos set on `response_head`; the exchange completed in one change (the
//! head's rows, the new body, `total_ms`, `duration_ms`, the words) and the log row with
//! the new body. Returns the new body.
std::string apply_chaos_body_fault(ProxyServer& server, const ChaosRequestInfo& info,
                                   const std::optional<std::string>& exchange_id, CorruptMode mode,
                                   std::vector<ChaosAction>& actions, std::uint16_t status,
                                   boost::beast::http::fields& response_head, std::string_view body);

}  // namespace corvanite
