#pragma once
// Starting and stopping the capture proxy as the user asks, and keeping its settings in
// `proxy.server`. The stored `autostart` records the user's last choice: a start sets it
// (also when the port then turns out to be taken, so that the next launch tries again), a
// stop clears it, and the launch brings back a proxy that had it set.

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/proxy/proxy_types.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;

//! Writes `settings` to `proxy.server` (compact JSON, keys in declared order) on the
//! blocking pool, then makes them the current settings. A failed write (StorageError, or
//! the database lock's error) leaves the current settings as they were.
boost::asio::awaitable<Status> save_proxy_settings(ProxyServer& server, boost::asio::thread_pool& pool,
                                                   ProxySettings settings);

//! Stores `autostart` true unless it is already, then starts the listener. A failed save
//! is returned and nothing is started.
boost::asio::awaitable<Result<ProxyStatus>> start_proxy(ProxyServer& server, boost::asio::thread_pool& pool);

//! Stores `autostart` false unless it is already, then stops the listener and tells the
//! subscribers the status (also when it was not running). A failed save is returned and
//! the proxy keeps running.
boost::asio::awaitable<Result<ProxyStatus>> stop_proxy(ProxyServer& server, boost::asio::thread_pool& pool);

//! At launch: starts the listener when the stored `autostart` is set, writing nothing; a
//! failed start shows only as the status's `error`. Returns the status.
boost::asio::awaitable<Result<ProxyStatus>> proxy_autostart(ProxyServer& server, boost::asio::thread_pool& pool);

}  // namespace corvanite
