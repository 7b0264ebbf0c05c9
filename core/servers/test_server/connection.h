#pragma once
// One keep-alive HTTP/1.x connection of the test server.

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/servers/test_server/server_context.h"

namespace corvanite {

//! Serves requests one after another until either side closes the connection or a
//! WebSocket session takes it over. No idle timeout: an idle client is never dropped.
boost::asio::awaitable<void> serve_debug_connection(boost::asio::ip::tcp::socket socket,
                                                    std::shared_ptr<DebugServerContext> context);

}  // namespace corvanite
