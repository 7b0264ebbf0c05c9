#pragma once
// Starting and stopping the webhook receiver as the user asks, and changing its port and
// interface. The stored `autostart` records the user's last choice: a start sets it (also
// when the port then turns out to be taken, so that the next launch tries again), a stop
// clears it, and the launch brings back a receiver that had it set.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/webhook/records.h"

namespace corvanite {

class Runtime;
struct WebhookServer;

//! Stores `autostart` true unless it is already, then starts the listener. A failed save
//! is returned and nothing is started; a failed start is returned with `autostart` on.
boost::asio::awaitable<Result<WebhookServerStatus>> start_webhook_server(WebhookServer& server, Runtime& runtime);

//! Stores `autostart` false unless it is already, then stops the listener and tells the
//! subscribers the status (also when it was not running). A failed save is returned and
//! the receiver keeps running.
boost::asio::awaitable<Result<WebhookServerStatus>> stop_webhook_server(WebhookServer& server, Runtime& runtime);

//! At launch: starts the listener when the stored `autostart` is set, writing nothing; a
//! failed start shows only as the status's `error`. Returns the status.
boost::asio::awaitable<WebhookServerStatus> autostart_webhook_server(WebhookServer& server, Runtime& runtime);

//! Port 0 is InvalidConfig "Choose a port between 1 and 65535" (nothing saved). Saves
//! the port and `listen_all` beside the stored `autostart`; a running receiver whose port
//! or interface changed restarts (its start's result is returned); otherwise the status
//! is told to the subscribers and returned.
boost::asio::awaitable<Result<WebhookServerStatus>> update_webhook_settings(WebhookServer& server, Runtime& runtime,
                                                                            std::uint16_t port, bool listen_all);

}  // namespace corvanite
