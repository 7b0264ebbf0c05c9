#pragma once
// One distinct connection target of a load-test run (scheme, host, port and the network
// settings that shape a connection), resolved and probed before the run. Connects to it
// go round its addresses; an HTTP/2 endpoint carries the pool of connections that its
// virtual users share.

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http/tls/tls_config.h"
#include "core/loadtest/client/load_http2_slot.h"

namespace corvanite {

//! How long one TCP connect of a load-test connection may take.
inline constexpr std::chrono::seconds kLoadConnectLimit{10};

//! The endpoint's TLS side: one configuration for every connection, and the server name.
struct LoadEndpointTls {
  TlsClientSetup setup;
  TlsServerName server_name;
};

struct LoadEndpoint {
  std::string key;                                     //!< requests with equal keys share it
  std::string host;                                    //!< the URL's host, IPv6 brackets removed
  std::uint16_t port = 0;                              //!< the URL's, or the scheme's default
  std::vector<boost::asio::ip::tcp::endpoint> addresses;  //!< never empty, in the resolver's order
  std::atomic<std::uint64_t> next_address{0};          //!< round-robin cursor
  std::optional<LoadEndpointTls> tls;                  //!< exactly for https
  bool http2 = false;
  //! Exactly when `http2` is set: the shared connections, at least one.
  std::vector<std::unique_ptr<LoadHttp2Slot>> http2_pool;
  //! The limit of each connect of the run's connections (tests give less).
  std::chrono::milliseconds connect_limit = kLoadConnectLimit;
};

}  // namespace corvanite
