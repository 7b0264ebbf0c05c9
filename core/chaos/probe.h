#pragma once
// The chaos probe: a burst of plain GET requests, all at once, at a listener on the
// loopback interface (a running mock server), each on a connection of its own and within
// a time limit, and what came back of each: its status, its time, the faults the server
// says it injected, and what went wrong on the wire. The probe injects nothing itself.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/reader/record_reader.h"

namespace corvanite {

class Runtime;

struct ChaosProbeHit {
  std::optional<std::uint16_t> status;  //!< none whenever `error` is set
  std::uint32_t duration_ms = 0;
  std::string chaos;                  //!< the answer's `X-Corvanite-Chaos`, empty when none
  std::optional<std::string> error;   //!< none when an answer with its whole body arrived
  bool broken_body = false;           //!< a non-empty body sent as JSON that does not parse
  bool operator==(const ChaosProbeHit&) const = default;
};

struct ChaosProbeResult {
  std::string url;
  std::vector<ChaosProbeHit> hits;  //!< in the order the requests were started
  bool operator==(const ChaosProbeResult&) const = default;
};

CORV_DECLARE_RECORD(ChaosProbeHit);
CORV_DECLARE_RECORD(ChaosProbeResult);

//! The most requests one probe sends.
inline constexpr std::uint32_t kMostProbeRequests = 50;
//! How long each request may take, connecting and reading the whole answer included.
inline constexpr std::chrono::milliseconds kProbeRequestLimit{4000};

//! The path trimmed of Unicode white space; "/" when nothing is left; "/" put in front
//! when it does not begin with one.
std::string normalize_probe_path(std::string_view path);

//! 0 counts as 1, more than 50 as 50.
std::uint32_t probe_request_count(std::uint32_t count);

//! Runs `request(i)` for every i below n at once on the runtime, waits for all of them and
//! gives their hits in the order of i, whatever order they ended in; a request that ends
//! with an exception gives no hit.
boost::asio::awaitable<std::vector<ChaosProbeHit>> gather_probe_hits(
    Runtime& runtime, std::uint32_t n, std::function<boost::asio::awaitable<ChaosProbeHit>(std::uint32_t)> request);

//! Hands a connected socket to the HTTP/1.1 client. The client takes it over only while it
//! still has its peer: a connection the server reset while it waited in the accept queue
//! has none. Nothing when the client can start; else "Connection failed: <reason>".
std::optional<std::string> start_probe_connection(boost::asio::ip::tcp::socket& socket);

//! Sends `probe_request_count(count)` GET requests to 127.0.0.1:`port` at the normalised
//! path at once and waits for every one; `url` is "http://127.0.0.1:<port><path>". A
//! request that fails is reported in its hit: "Could not connect: <reason>", "Connection
//! failed: <reason>", "Connection dropped without a response", "The connection dropped while reading the body", "No
//! answer within 4 s: the connection hung" or why the path is no request target.
boost::asio::awaitable<ChaosProbeResult> probe_loopback_port(Runtime& runtime, std::uint16_t port,
                                                             std::string_view path, std::uint32_t count,
                                                             std::chrono::milliseconds limit = kProbeRequestLimit);

}  // namespace corvanite
