#pragma once
// The capture proxy's listener: a slot on the servers' spine (one accept loop with the
// connection limiter, one HTTP/1.1 loop per connection, the start and stop under the
// slot's lifecycle lock) whose connections the proxy's service answers. Each start makes
// a fresh stop signal that every connection of that run races, and the stop raises it,
// joins the accept loop, frees the port and ends the connections.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/proxy/proxy_types.h"
#include "core/servers/limits/connection_limiter.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

class LocalServer;
class Runtime;
struct ProxyServer;

//! The proxy's connection cap and deadlines: beyond the cap the connection that has
//! waited longest for a request head is closed; a head must be whole 30 s after its first
//! byte (a connection that sends nothing stays open). Tests shorten the deadlines.
inline constexpr ServerLimits kProxyServerLimits{.max_connections = 1024};

//! The listener's slot (id "proxy", shown as "Capture Proxy"), for the engine's registry,
//! which owns it; the proxy keeps it weakly. Port and interface are set from the settings
//! at each start.
std::shared_ptr<LocalServer> new_proxy_listener_slot(std::shared_ptr<Runtime> runtime,
                                                     const std::shared_ptr<ProxyServer>& server);

//! Starts the listener unless it runs (then the status, and nothing else happens): with
//! `https_decrypt` on the root CA is loaded first (a failure does not stop the start);
//! it binds 127.0.0.1, or 0.0.0.0 with `listen_all`, at the settings' port. A bind failure
//! is NetworkError "Port <p> is already in use by another program. Pick another proxy
//! port." or "Could not listen on <host:port>: <reason>", kept as the status's `error` and
//! told to the subscribers in a status event. A start clears `error`, sets `captured` to
//! 0, tells the subscribers and returns the status.
boost::asio::awaitable<Result<ProxyStatus>> start_proxy_listener(ProxyServer& server, boost::asio::thread_pool& pool);

//! Raises the run's stop signal, stops the listener and waits until its accept loop and
//! every connection have ended: the port is free once it returns. A stopped listener
//! only forgets its bound port. Sends no event.
boost::asio::awaitable<void> stop_proxy_listener(ProxyServer& server);

//! build_proxy_status on the blocking pool.
boost::asio::awaitable<Result<ProxyStatus>> proxy_status_off_thread(ProxyServer& server,
                                                                    boost::asio::thread_pool& pool);

}  // namespace corvanite
