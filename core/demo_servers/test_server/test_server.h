#pragma once
// The built-in test server: a loopback HTTP/1.1 server with debug endpoints, started on
// demand by whatever is about to talk to it, on the local-server spine. This header is
// light on purpose: the server's asio and beast code stays in its sources.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/servers/local_server_address.h"
#include "core/models/local_servers.h"
#include "core/servers/limits/connection_limiter.h"

namespace corvanite {

class LocalServer;
class Runtime;

using DebugServerAddress = LocalServerAddress;
//! The test server's slot is a local server's.
using DebugServerSlot = LocalServer;

//! The test server's limits: load tests run against it, so its cap is large; within it
//! the process still keeps its reserve of descriptors.
inline constexpr ServerLimits kDebugServerLimits{.max_connections = 4096};

//! The test server's slot. `port` 0 binds a free port (tests); the application uses
//! kDebugServerPort unless its tests start it with another.
std::shared_ptr<LocalServer> new_debug_server_slot(std::shared_ptr<Runtime> runtime,
                                                   std::uint16_t port = kDebugServerPort);

//! Starts the server when it does not run yet and returns its address. Concurrent first
//! calls bind once; a failed start leaves the slot stopped, so the next call tries again.
//! A bind failure is NetworkError "Could not start the built-in test server on
//! 127.0.0.1:45123: <reason>. Is another program using port 45123?".
Result<DebugServerAddress> ensure_debug_server(LocalServer& slot);

//! The connection cap and read deadlines of the next start (tests shorten them).
void set_debug_server_limits(LocalServer& slot, const ServerLimits& limits);

//! What the health report and the local-server switch show of the test server.
struct DebugServerStatus {
  bool running = false;
  std::optional<DebugServerAddress> address;
};

DebugServerStatus debug_server_status(const LocalServer& slot);

//! The port the server is bound to while it runs, else the port it will ask for (0: a
//! free one, chosen when it starts).
std::uint16_t debug_server_port(const LocalServer& slot);

//! Closes the listener and every connection, and waits for them to end. Stopping a
//! stopped server does nothing.
void stop_debug_server(LocalServer& slot);

//! The switch for the local-server command: stops the server when it runs, starts it
//! otherwise, and returns the status after the change (or the start's error).
Result<DebugServerStatus> toggle_debug_server(LocalServer& slot);

}  // namespace corvanite
