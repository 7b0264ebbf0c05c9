#pragma once
// The webhook receiver's listener: a slot on the servers' spine (one accept loop with the
// connection limiter, one HTTP/1.1 loop per connection) whose connections the capture
// answers. Start and stop run one at a time under the slot's lifecycle lock; a stop frees
// the port and closes every connection before it returns, so that no sender
// on the network stays connected to a stopped receiver.

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/servers/limits/connection_limiter.h"
#include "core/webhook/records.h"

namespace corvanite {

class LocalServer;
class Runtime;
struct WebhookServer;

//! The connection cap and read deadlines: beyond the cap the connection that has waited
//! longest for a request head is closed; an idle connection is closed after a minute, a
//! head must be whole 30 s after its first byte and a body within two minutes. Tests
//! shorten them.
inline constexpr ServerLimits kWebhookServerLimits{.max_connections = 1024};

//! The listener's slot (id "webhook", shown as "Webhook Receiver"), for the engine's
//! registry, which owns it; the receiver keeps it weakly. Port and interface are set
//! from the settings at each start.
std::shared_ptr<LocalServer> new_webhook_listener_slot(std::shared_ptr<Runtime> runtime,
                                                       const std::shared_ptr<WebhookServer>& server);

//! Starts the listener unless it runs (then the status, and no event): it binds
//! 127.0.0.1, or 0.0.0.0 with `listen_all`, at the settings' port. A failed bind is
//! NetworkError "Port <p> is already in use by another program. Pick another port in the
//! Webhook receiver settings." or "Could not listen on <host:port>: <reason>", kept as the
//! status's `error` and told to the subscribers. A start starts the hit feed (once),
//! clears `error`, sets `requests_handled` to 0, tells the subscribers and returns the
//! status.
boost::asio::awaitable<Result<WebhookServerStatus>> start_webhook_listener(WebhookServer& server, Runtime& runtime);

//! Stops the listener and waits until its accept loop and every connection have ended.
//! Keeps `error` and `requests_handled`; sends no event.
boost::asio::awaitable<void> stop_webhook_listener(WebhookServer& server);

//! The status after the one-time load (which runs on the blocking pool when needed).
boost::asio::awaitable<WebhookServerStatus> webhook_status_now(WebhookServer& server, Runtime& runtime);

}  // namespace corvanite
