#pragma once
// What Chaos Mode did to a proxied request, reported beside the capture log: one row of
// the Mock & Chaos log (source proxy) for every request chaos touched, captured or not,
// and, for an answer that still streams from the origin, the X-Corvanite-Chaos header,
// the faults in words on the exchange and the capture that completes it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/fields.hpp>

#include "core/chaos/chaos_action.h"
#include "core/chaos/chaos_log_types.h"
#include "core/models/rows.h"
#include "core/proxy/store/capturing_body.h"

namespace corvanite {

struct ProxyServer;

//! What the chaos log learns about a request: made only when chaos drew a plan for it.
struct ChaosRequestInfo {
  std::string client_ip;  //!< without the port
  std::string method;
  std::string url;
  std::vector<KeyValueRow> request_headers;  //!< as received
  std::chrono::steady_clock::time_point started;  //!< when the request head arrived
};

//! The answer header that names the faults.
inline constexpr std::string_view kChaosHeaderName = "x-corvanite-chaos";

//! The part of `url` from the first "/" after "://" (query included); "/" when there is
//! none.
std::string chaos_log_path(std::string_view url);

//! One row of the chaos log: id "mk-" and 32 hex digits, the engine's next `seq`, `at`
//! now, source proxy, `path` from the url, `duration_ms` since the request head arrived,
//! `request_size` 0, `response_size` the body's length, note "Chaos: " and the actions in
//! words, the request's header rows, and the body's first 64 KiB as text. Does nothing
//! while no chaos engine is attached to the proxy.
void log_proxy_chaos(ProxyServer& server, const ChaosRequestInfo& info, std::optional<std::uint16_t> status,
                     ChaosOutcome outcome, std::vector<ChaosAction> actions, std::vector<KeyValueRow> response_headers,
                     std::string_view response_body);

//! Sets X-Corvanite-Chaos to the actions' tokens, replacing any earlier value, unless
//! they give none or the value is not a valid header value.
void set_chaos_header(boost::beast::http::fields& response_head, const std::vector<ChaosAction>& actions);

//! An answer of the origin that chaos marked (a latency, a skipped corruption) on its way
//! to the client, its body still to stream: the header set, the log row (the status,
//! outcome responded, the head's rows, no body), and, with an exchange, the actions in
//! words as its `chaos` and the capture of the body that completes it as it ends.
std::optional<CapturingBody> record_exchange_chaos(ProxyServer& server, const ChaosRequestInfo& info,
                                                   const std::optional<std::string>& exchange_id,
                                                   const std::vector<ChaosAction>& actions, std::uint16_t status,
                                                   boost::beast::http::fields& response_head);

}  // namespace corvanite
