/*
 * Carries out the user's start, stop and settings change and the start at launch, as coroutines
 * over the receiver's state and its listener. Each reads the settings through the one-time load;
 * where they change, they are saved on the blocking pool before the listener is touched, so a
 * failed save leaves it as it was.
 */
#include "core/webhook/receiver_commands.h"

#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/store_retry.h"
#include "core/storage/held_refusal.h"
#include "core/webhook/hit_feed.h"
#include "core/webhook/listener.h"
#include "core/webhook/receiver.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

//! save_webhook_server_settings on the blocking pool, tried as every write that may meet the
//! database held (store_retry.h): it answers within one busy timeout.
asio::awaitable<Status> save_settings_off_thread(WebhookServer& server, Runtime& runtime,
                                                 WebhookServerSettings settings) {
  // The job holds the receiver by shared handle and its own copy of the settings, so a repeated
  // try writes the same values.
  auto save = [keep = server.shared_from_this(), settings]() -> Result<bool> {
    CORV_TRY(save_webhook_server_settings(*keep, settings));
    return true;
  };
  const std::shared_ptr<DbHandle>& db = server.storage.db;
  auto saving = write_while_held(runtime.blocking_pool(), db, HeldWriteTries::answered_within(*db), std::move(save));
  Result<bool> saved = refused_while_held(co_await std::move(saving), "the receiver settings were not saved");
  if (!saved) co_return std::unexpected(std::move(saved).error());
  co_return Status{};
}

// Awaiting the load first keeps the plain call after it from running that load on the coroutine's
// thread.
asio::awaitable<WebhookServerSettings> settings_now(WebhookServer& server, Runtime& runtime) {
  co_await load_webhook_server(server, runtime.blocking_pool());
  co_return webhook_server_settings(server);
}

}  // namespace

asio::awaitable<Result<WebhookServerStatus>> start_webhook_server(WebhookServer& server, Runtime& runtime) {
  WebhookServerSettings settings = co_await settings_now(server, runtime);
  if (!settings.autostart) {
    settings.autostart = true;
    Status saved = co_await save_settings_off_thread(server, runtime, settings);
    if (!saved) co_return std::unexpected(std::move(saved).error());
  }
  // No broadcast here: the listener's start tells the subscribers itself, whereas its stop sends
  // no event.
  co_return co_await start_webhook_listener(server, runtime);
}

asio::awaitable<Result<WebhookServerStatus>> stop_webhook_server(WebhookServer& server, Runtime& runtime) {
  WebhookServerSettings settings = co_await settings_now(server, runtime);
  if (settings.autostart) {
    settings.autostart = false;
    Status saved = co_await save_settings_off_thread(server, runtime, settings);
    if (!saved) co_return std::unexpected(std::move(saved).error());
  }
  co_await stop_webhook_listener(server);
  // Read after the stop has ended; an earlier status would still show the receiver running on its
  // bound port.
  WebhookServerStatus status = webhook_server_status(server);
  broadcast_webhook_event(server, WebhookStatusEvent{status});
  co_return status;
}

asio::awaitable<WebhookServerStatus> autostart_webhook_server(WebhookServer& server, Runtime& runtime) {
  const WebhookServerSettings settings = co_await settings_now(server, runtime);
  if (settings.autostart) (void)co_await start_webhook_listener(server, runtime);
  co_return webhook_server_status(server);
}

asio::awaitable<Result<WebhookServerStatus>> update_webhook_settings(WebhookServer& server, Runtime& runtime,
                                                                     std::uint16_t port, bool listen_all) {
  // The type already caps the port at 65535, so 0 is the one value to refuse.
  if (port == 0) co_return make_error(CoreErrorKind::InvalidConfig, "Choose a port between 1 and 65535");
  const WebhookServerSettings old = co_await settings_now(server, runtime);
  WebhookServerSettings changed = old;
  changed.port = port;
  changed.listen_all = listen_all;
  Status saved = co_await save_settings_off_thread(server, runtime, changed);
  if (!saved) co_return std::unexpected(std::move(saved).error());
  const bool running = webhook_server_status(server).running;
  // Going from port 8080 on loopback to 8080 on all interfaces restarts; saving the same pair
  // again only sends the status.
  if (running && (old.port != port || old.listen_all != listen_all)) {
    // The stop must come first: a start leaves a running listener as it is, and the old one may
    // hold the very port to be bound. If the new bind fails, the receiver stays stopped with the
    // new settings saved.
    co_await stop_webhook_listener(server);
    co_return co_await start_webhook_listener(server, runtime);
  }
  WebhookServerStatus status = webhook_server_status(server);
  broadcast_webhook_event(server, WebhookStatusEvent{status});
  co_return status;
}

}  // namespace corvanite
