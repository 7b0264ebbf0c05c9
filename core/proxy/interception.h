#pragma once
// An intercepted CONNECT: the proxy plays the origin towards the client with the host's
// certificate from the root CA, and every request the client sends inside the TLS is
// handled as a forwarded request of its own (scheme https, the CONNECT's host and port,
// decrypted), the host filter asked anew for each. A client that refuses the certificate
// leaves one failed CONNECT exchange with the advice to trust the CA or exclude the host.
// Asio-heavy: include only where CONNECTs are served.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/proxy/ca/host_certificates.h"

namespace corvanite {

class Runtime;
class ProxyStopSignal;
struct ProxyServer;

struct InterceptedConnect {
  ProxyServer& server;
  Runtime& runtime;
  std::shared_ptr<ProxyStopSignal> stop;
  //! The client connection after the CONNECT's 200, and what it sent past the head.
  boost::asio::ip::tcp::socket socket;
  std::string first_bytes;
  HostTlsContext context;
  std::string host;
  std::uint16_t port = 443;
  boost::asio::ip::tcp::endpoint client;
  std::chrono::milliseconds body_timeout{120'000};
};

//! "The client refused the Corvanite certificate for <host> (<error>). Trust the
//! Corvanite Root CA on this device, or add <host> to Excluded hosts."
std::string refused_certificate_text(std::string_view host, std::string_view error);

//! Runs the TLS handshake as the server, then serves the decrypted requests one after
//! the other until the client ends the connection, an error ends it, or the stop signal
//! is raised. Ends the connection when it returns.
boost::asio::awaitable<void> proxy_intercept_tls(InterceptedConnect connect);

}  // namespace corvanite
