#pragma once
// One keep-alive HTTP/1.x connection of the test server.

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/servers/test_server/server_context.h"

namespace corvanite {

//! Serves requests one after another until either side closes the connection, a
//! WebSocket session takes it over, or a read deadline passes (idle between requests,
//! the head, the body: see ServerLimits). A malformed head gets 400, one too large 431,
//! a body too large 413; an HTTP/1.1 request without exactly one Host gets 400; a
//! request from a web page is refused after its head, before its body is read.
boost::asio::awaitable<void> serve_debug_connection(boost::asio::ip::tcp::socket socket,
                                                    std::shared_ptr<DebugServerContext> context);

}  // namespace corvanite
