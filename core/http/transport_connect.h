#pragma once
// Connection set-up shared by the HTTP hop and the live protocols: TCP to one address
// after the other, the proxy tunnel, and the TLS handshake with its inspection. Asio-
// heavy: include only where a connection is opened.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/http/hop_stream.h"
#include "core/http/hop_types.h"
#include "core/http/outbound_proxy/proxy_target.h"
#include "core/http/tls/tls_config.h"
#include "core/http/tls/tls_inspection.h"
#include "core/http/tls/tls_session_store.h"

namespace corvanite {

class Runtime;

//! Receives a progress text ("127.0.0.1:80 failed: …"); empty to report nothing.
using ConnectEvents = std::function<void(const std::string&)>;

struct TcpConnected {
  boost::asio::ip::tcp::socket socket;
  std::string socket_address;  //!< "1.2.3.4:80", "[::1]:443"
  std::uint64_t connect_us = 0;
};

//! Each address gets 10 seconds (kept by `runtime`'s deadlines); the error lists every
//! attempt's note.
boost::asio::awaitable<Result<TcpConnected>> connect_one_by_one(Runtime& runtime,
                                                               const std::vector<boost::asio::ip::address>& addresses,
                                                               std::uint16_t port, const ConnectEvents& events);

struct TlsConnected {
  std::unique_ptr<HopStream::Tls> stream;
  TlsInspection inspection;
  std::uint64_t handshake_us = 0;
};

//! Builds the configuration (its files read on the runtime's file-read lane, within the
//! lane's time-out, unless a configuration for the same files is cached), then the
//! handshake over the socket.
boost::asio::awaitable<Result<TlsConnected>> tls_client_handshake(Runtime& runtime,
                                                                  boost::asio::ip::tcp::socket socket,
                                                                  const TlsClientOptions& options, std::string host);
//! Whether a handshake's result describes the peer: its certificates, protocol, suite.
enum class TlsPeerReport { Described, Skipped };

//! The same, offering the session the resumption's store keeps under its key and keeping
//! the ones the server gives; with `report` Skipped, `inspection` stays empty (for a caller
//! that shows nothing of the peer).
boost::asio::awaitable<Result<TlsConnected>> tls_client_handshake(Runtime& runtime,
                                                                  boost::asio::ip::tcp::socket socket,
                                                                  const TlsClientOptions& options, std::string host,
                                                                  TlsResumption resumption,
                                                                  TlsPeerReport report = TlsPeerReport::Described);

//! ALPN offer for an HTTP version preference.
std::vector<std::string> alpn_for_http_version(HttpVersionPreference version);

struct TransportConnection {
  HopStream stream;
  std::string remote_addr;
  std::optional<TlsInspection> tls;
  std::vector<std::string> warnings;
  std::uint64_t dns_lookup_us = 0;
  std::uint64_t tcp_connect_us = 0;
  std::uint64_t proxy_tunnel_us = 0;
  std::uint64_t tls_handshake_us = 0;
};

//! The connect of the live protocols: proxy, name resolution, TCP, tunnel (a CONNECT
//! tunnel even without TLS), TLS. No telemetry.
boost::asio::awaitable<Result<TransportConnection>> connect_transport(Runtime& runtime,
                                                                      std::vector<std::string> alpn_protocols,
                                                                      std::string host, HopNetwork network,
                                                                      std::string client_cert_passphrase,
                                                                      std::uint16_t port, bool use_tls);

}  // namespace corvanite
