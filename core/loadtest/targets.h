#pragma once
// The target of a load test made ready before the first request: every request prepared
// once through the ordinary pipeline (variables, inherited auth and network settings) and
// turned into a template, every distinct endpoint resolved, given its TLS configuration
// and probed with one connection, so that a host that cannot be reached fails the start.
// What a load test does differently from a send (no scripts, no Digest or AWS signing, no
// proxy, one multipart body) becomes a warning, each text once, where it first arose.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/loadtest/client/load_endpoint.h"
#include "core/loadtest/client/load_request.h"
#include "core/loadtest/config.h"
#include "core/loadtest/profile.h"
#include "core/models/network_settings.h"
#include "core/url/url.h"

namespace corvanite {

struct RunContext;

//! How long the probe of one endpoint may take, TLS handshake included.
inline constexpr std::chrono::seconds kLoadProbeLimit{10};
//! Virtual users that share one HTTP/2 connection of an endpoint.
inline constexpr std::uint32_t kLoadVusPerHttp2Slot = 64;

struct LoadTargets {
  std::vector<LoadRequestTemplate> requests;             //!< in the order every user sends them
  std::vector<std::unique_ptr<LoadEndpoint>> endpoints;  //!< in the order of their first use
  std::string target_label;
  std::vector<std::string> warnings;
};

//! The key under which requests share an endpoint: scheme, host as the URL holds it, port,
//! then the network settings that shape a connection (TLS files and mode, HTTP version,
//! the enabled DNS overrides and the name servers, in order). Texts that may hold any
//! byte are written with their length first, so different settings never meet in a key.
std::string load_endpoint_key(const url::Url& url, std::uint16_t port, const NetworkSettings& network);

//! max(1, ⌈max_vus / 64⌉).
std::size_t load_http2_slot_count(std::uint32_t max_vus);

//! Prepares the requests one after another (pipeline, keychain, body and TLS files on the
//! blocking pool), then resolves and probes the endpoints one after another on the
//! caller's executor. A failure drops everything built so far; the probes are closed as
//! soon as they answered. Each probe may take `probe_limit` (checks give a shorter one).
boost::asio::awaitable<Result<LoadTargets>> prepare_load_targets(RunContext engine, LoadTestConfig config,
                                                                 LoadPlan plan,
                                                                 std::chrono::milliseconds probe_limit = kLoadProbeLimit);

}  // namespace corvanite
