#pragma once
// How the receiver serves one connection on the servers' HTTP/1.1 loop: each head is
// routed before its body is read (an unknown inbox is answered 404 at once, a body that
// would pass the bound on held body bytes 503), "100 Continue" is told to a sender that
// waits for it, and each whole request is answered by the capture after the template's
// delay.

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/servers/http1/http1_connection.h"
#include "core/servers/limits/connection_limiter.h"

namespace corvanite {

struct WebhookServer;

//! The read options of the receiver's connections under `limits`.
Http1Options webhook_http1_options(const ServerLimits& limits);

//! Serves one admitted connection until either side ends it.
boost::asio::awaitable<void> serve_webhook_connection(boost::asio::ip::tcp::socket socket, ServerConnection connection,
                                                      std::shared_ptr<WebhookServer> server, Http1Options options);

}  // namespace corvanite
