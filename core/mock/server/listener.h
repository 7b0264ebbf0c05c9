#pragma once
// A mock server's listener: one slot on the servers' spine per server (its accept loop
// with the connection limiter, the HTTP/1.1 loop with the mock request handler on each
// connection). Start and stop of one server run one after the other under its slot's
// lifecycle lock; a stop closes the listener and every connection at once (a request waiting out
// its delay gets no answer) and returns once they are gone, so that the port can be
// bound again straight away.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/servers/limits/connection_limiter.h"

namespace corvanite {

class LocalServer;
class Runtime;
struct MockServer;

//! The connection cap and read deadlines of a mock server's connections: beyond the cap
//! the connection that has waited longest for a request head is closed; an idle
//! connection is closed after a minute, a head must be whole 30 s after its first byte
//! and a body within two minutes. Tests shorten them (set_limits on the slot).
inline constexpr ServerLimits kMockServerLimits{.max_connections = 1024};

//! The slot of `server` (its id and name, the port and interface set at each start).
//! The slot holds the server weakly.
std::shared_ptr<LocalServer> new_mock_listener_slot(std::shared_ptr<Runtime> runtime,
                                                    const std::shared_ptr<MockServer>& server);

//! Starts the server unless it runs (a running server is left as it is, even on a changed
//! port). It binds 127.0.0.1, or 0.0.0.0 with `listen_all`, at the configured port. A
//! failed bind is NetworkError "Port <p> is already in use by another program. Pick
//! another port in this mock server's settings." or "Could not listen on <ip:port>:
//! <reason>", kept as the last start error. A start sets the bound port, clears the
//! error, sets the counters to 0 and empties the hit counts.
boost::asio::awaitable<Status> start_mock_server(MockServer& server);

//! Stops the server: the listener and every connection are closed at once, and the
//! stop returns once they are gone. The bound port is cleared; the last error, the
//! counters and the hit counts stay. Stopping a stopped server does nothing.
boost::asio::awaitable<void> shutdown_mock_server(MockServer& server);

}  // namespace corvanite
