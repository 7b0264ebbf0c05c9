#pragma once
// The service of the capture proxy's client connections. Each request goes, in this
// order of decisions, to:
// - the proxy's own answers when it is addressed to the proxy (its page and the root
//   CA's downloads: an origin-form target, or a target naming the proxy), or cannot be
//   read: a CONNECT without a usable host:port (400) or naming the proxy (508);
// - the origin it names, through the request handling (request_handler.h), recorded
//   when the host filter captures its host;
// - for a CONNECT, a blind tunnel to host:port (recorded as one CONNECT exchange when the
//   host is captured), or, for a captured host with `https_decrypt` on, interception
//   (interception.h).
// The settings are read anew for every request.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/servers/http1/http1_connection.h"
#include "core/servers/limits/connection_limiter.h"

namespace corvanite {

class Runtime;
class ProxyStopSignal;
struct ProxyServer;

//! The connections' options: 408 KiB heads; no deadline for a connection that sends
//! nothing (before its first request or between two); `limits`'s deadlines for a head
//! from its first byte and for each read of a body.
Http1Options proxy_http1_options(const ServerLimits& limits);

//! A client connection's place in the proxy's `active_connections`: counted from its
//! accept while it serves HTTP, let go once it is handed to a blind tunnel, a TLS
//! interception or the splice of a protocol switch (or when it ends). The spine's
//! connection cap goes on counting a handed-over connection until it ends: it still holds
//! its descriptors (a tunnel one more), and descriptors are what the cap bounds.
class ProxyConnectionCount {
 public:
  explicit ProxyConnectionCount(std::atomic<std::uint32_t>& counter) : counter_(&counter) { counter_->fetch_add(1); }
  ~ProxyConnectionCount() { hand_over(); }
  ProxyConnectionCount(const ProxyConnectionCount&) = delete;
  ProxyConnectionCount& operator=(const ProxyConnectionCount&) = delete;
  //! The connection leaves the count; later calls do nothing.
  void hand_over() {
    if (counter_) counter_->fetch_sub(1);
    counter_ = nullptr;
  }

 private:
  std::atomic<std::uint32_t>* counter_;
};

//! The service of one client connection of a run of the listener, whose stop signal ends
//! its tunnels and splices; it lets go of `count` when it hands the connection over.
//! Heads the connection refuses (malformed, too large, with a header field over 64 KiB,
//! without exactly one Host, with a body framing the proxy does not pass on) get the
//! proxy's plain-text error answer.
std::shared_ptr<Http1Service> new_proxy_http_service(std::shared_ptr<ProxyServer> server, Runtime& runtime,
                                                     std::shared_ptr<ProxyStopSignal> stop, Http1Options options,
                                                     ProxyConnectionCount& count);

}  // namespace corvanite
