#pragma once
// The service of the capture proxy's client connections. Each request goes, in this
// order of decisions, to:
// - the proxy's own answers when it is addressed to the proxy (its page and the root
//   CA's downloads: an origin-form target, or a target naming the proxy), or cannot be
//   read: a CONNECT without a usable host:port (400) or naming the proxy (508);
// - the origin it names, through the request handling (request_handler.h), recorded
//   when the host filter captures its host;
// - for a CONNECT, a blind tunnel to host:port (recorded as one CONNECT exchange when the
//   host is captured), or, for a captured host with `https_decrypt` on, interception,
//   which this build cannot do: its CONNECT is answered 502 and recorded as failed.
// The settings are read anew for every request.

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

//! The service of one run of the listener, whose stop signal ends its tunnels and
//! splices. Heads the connection refuses (malformed, too large, without exactly one
//! Host) get the proxy's plain-text error answer.
std::shared_ptr<Http1Service> new_proxy_http_service(std::shared_ptr<ProxyServer> server, Runtime& runtime,
                                                     std::shared_ptr<ProxyStopSignal> stop, Http1Options options);

}  // namespace corvanite
