#pragma once
// The service of the capture proxy's client connections: each request is answered by
// the proxy itself when it is addressed to the proxy (its page and the root CA's
// downloads: an origin-form target, or a target naming the proxy) and refused with the
// proxy's error answer otherwise: a CONNECT whose target cannot be read (400) or names
// the proxy (508), and, since this build forwards nothing yet, every other request
// (502 "Corvanite proxy: forwarding is not available in this build").

#include <memory>

#include "core/servers/http1/http1_connection.h"
#include "core/servers/limits/connection_limiter.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;

//! The connections' options: 408 KiB heads; no deadline for a connection that sends
//! nothing (before its first request or between two); `limits`'s deadlines for a head
//! from its first byte and for a body.
Http1Options proxy_http1_options(const ServerLimits& limits);

//! The service of one run of the listener. Heads the connection refuses (malformed, too
//! large, without exactly one Host) get the proxy's plain-text error answer.
std::shared_ptr<Http1Service> new_proxy_http_service(std::shared_ptr<ProxyServer> server,
                                                     boost::asio::thread_pool& pool);

}  // namespace corvanite
