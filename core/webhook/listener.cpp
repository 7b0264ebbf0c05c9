/*
 * Ties the webhook receiver to the local server that listens for it. A spec gathers the limits,
 * messages and callbacks, and the slot built from it uses them to start a service, report its
 * status and switch it on or off. The spec and the receiver refer to each other's side through
 * weak pointers, so the slot alone does not keep the receiver alive. Starting and reporting both
 * load the receiver before they read its settings or status.
 */
#include "core/webhook/listener.h"

#include <string>

#include "core/runtime/runtime.h"
#include "core/servers/local_server.h"
#include "core/webhook/hit_feed.h"
#include "core/webhook/receiver.h"
#include "core/webhook/receiver_commands.h"
#include "core/webhook/receiver_service.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

LocalServerSpec webhook_listener_spec(std::weak_ptr<WebhookServer> weak_server) {
  LocalServerSpec spec;
  spec.id = std::string(kWebhookServerId);
  spec.name = "Webhook Receiver";
  spec.limits = kWebhookServerLimits;
  spec.accept_pause = std::chrono::milliseconds(20);
  spec.bind_failure.address_in_use =
      "Port {port} is already in use by another program. Pick another port in the Webhook receiver settings.";
  spec.bind_failure.other = "Could not listen on {addr}: {err}";
  // Told to a connection beyond the cap when none can make room, before it is closed.
  spec.refusal_answer = busy_answer_text("application/json", R"({"error":"The receiver is busy; try again"})",
                                         BusyAnswerNames::Capitalised, {{"Access-Control-Allow-Origin", "*"}});
  // Makes the handler for one run of the server; a receiver that no longer exists comes back as an
  // error instead of a handler.
  spec.make_service = [weak_server](const ServerStart& start) -> Result<ConnectionHandler> {
    auto server = weak_server.lock();
    if (!server) return make_error(CoreErrorKind::Internal, "The webhook receiver is gone");
    // A run starts with its count at 0, and its captures reach the hit feed.
    server->requests_handled.store(0, std::memory_order_relaxed);
    start_hit_feed(*server, *start.runtime);
    const Http1Options options = webhook_http1_options(start.limits);
    // The handler owns a strong pointer, so the receiver lives at least as long as the handler
    // does. The options are worked out once per run and shared by its connections.
    return ConnectionHandler([server, options](tcp::socket socket, ServerConnection connection) {
      return serve_webhook_connection(std::move(socket), connection, server, options);
    });
  };
  spec.on_status = [weak_server](Runtime& runtime) -> asio::awaitable<void> {
    // The capture belongs to the lambda object, not to the coroutine's frame, so spec.on_status
    // must still exist when this line runs. The strong pointer taken here is in the frame and
    // keeps the receiver alive across the co_await below.
    auto server = weak_server.lock();
    if (!server) co_return;
    WebhookServerStatus status = co_await webhook_status_now(*server, runtime);
    broadcast_webhook_event(*server, WebhookStatusEvent{std::move(status)});
  };
  spec.toggle = owned_toggle("webhook", weak_server, "The webhook receiver is gone", start_webhook_server,
                             stop_webhook_server);
  return spec;
}

}  // namespace

std::shared_ptr<LocalServer> new_webhook_listener_slot(std::shared_ptr<Runtime> runtime,
                                                       const std::shared_ptr<WebhookServer>& server) {
  return std::make_shared<LocalServer>(std::move(runtime), webhook_listener_spec(server));
}

asio::awaitable<WebhookServerStatus> webhook_status_now(WebhookServer& server, Runtime& runtime) {
  // The load can block on the database, so it is handed to the blocking pool and the coroutine
  // waits without holding up its own thread.
  co_await load_webhook_server(server, runtime.blocking_pool());
  co_return webhook_server_status(server);
}

// The coroutine keeps references only, so the caller must keep the receiver and the runtime alive
// until it has finished.
asio::awaitable<Result<WebhookServerStatus>> start_webhook_listener(WebhookServer& server, Runtime& runtime) {
  co_await load_webhook_server(server, runtime.blocking_pool());
  const WebhookServerSettings settings = webhook_server_settings(server);
  // Held as a strong pointer so that the slot cannot be destroyed while start_on is awaited.
  const auto slot = server.listener.lock();
  if (!slot) co_return make_error(CoreErrorKind::Internal, "The webhook receiver has no listener in this engine");
  // The slot's service sets the count to 0 and starts the hit feed once the port is
  // bound; the slot tells the subscribers.
  auto started = co_await slot->start_on(settings.port, settings.listen_all);
  if (!started) co_return std::unexpected(std::move(started).error());
  co_return webhook_server_status(server);
}

asio::awaitable<void> stop_webhook_listener(WebhookServer& server) {
  // The pointer lives until the awaited stop is over; without a slot there is nothing to stop and
  // the call simply ends.
  if (const auto slot = server.listener.lock()) co_await slot->stop_and_wait();
}

}  // namespace corvanite
