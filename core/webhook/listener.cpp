#include "core/webhook/listener.h"

#include <string>

#include "core/runtime/runtime.h"
#include "core/servers/local_server.h"
#include "core/webhook/hit_feed.h"
#include "core/webhook/receiver.h"
#include "core/webhook/receiver_service.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! Told to a connection beyond the cap when none can make room, before it is closed.
constexpr std::string_view kWebhookBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Content-Length: 43\r\n"
    "Connection: close\r\n"
    "\r\n"
    "{\"error\":\"The receiver is busy; try again\"}";
static_assert(kWebhookBusyAnswer.size() - kWebhookBusyAnswer.find("\r\n\r\n") - 4 == 43);

LocalServerSpec webhook_listener_spec(std::weak_ptr<WebhookServer> weak_server) {
  LocalServerSpec spec;
  spec.id = std::string(kWebhookServerId);
  spec.name = "Webhook Receiver";
  spec.limits = kWebhookServerLimits;
  spec.accept_pause = std::chrono::milliseconds(20);
  spec.bind_failure.address_in_use =
      "Port {port} is already in use by another program. Pick another port in the Webhook receiver settings.";
  spec.bind_failure.other = "Could not listen on {addr}: {err}";
  spec.refusal_answer = std::string(kWebhookBusyAnswer);
  spec.make_service = [weak_server](const ServerStart& start) -> Result<ConnectionHandler> {
    auto server = weak_server.lock();
    if (!server) return make_error(CoreErrorKind::Internal, "The webhook receiver is gone");
    const Http1Options options = webhook_http1_options(start.limits);
    return ConnectionHandler([server, options](tcp::socket socket, ServerConnection connection) {
      return serve_webhook_connection(std::move(socket), connection, server, options);
    });
  };
  return spec;
}

asio::awaitable<void> broadcast_current_status(WebhookServer& server, Runtime& runtime) {
  WebhookServerStatus status = co_await webhook_status_now(server, runtime);
  broadcast_webhook_event(server, WebhookStatusEvent{std::move(status)});
}

}  // namespace

std::shared_ptr<LocalServer> new_webhook_listener_slot(std::shared_ptr<Runtime> runtime,
                                                       const std::shared_ptr<WebhookServer>& server) {
  return std::make_shared<LocalServer>(std::move(runtime), webhook_listener_spec(server));
}

asio::awaitable<WebhookServerStatus> webhook_status_now(WebhookServer& server, Runtime& runtime) {
  co_await load_webhook_server(server, runtime.blocking_pool());
  co_return webhook_server_status(server);
}

asio::awaitable<Result<WebhookServerStatus>> start_webhook_listener(WebhookServer& server, Runtime& runtime) {
  co_await load_webhook_server(server, runtime.blocking_pool());
  const WebhookServerSettings settings = webhook_server_settings(server);
  AsyncLock::Guard guard = co_await server.control_lock.lock();
  const auto slot = server.listener.lock();
  if (!slot) co_return make_error(CoreErrorKind::Internal, "The webhook receiver has no listener in this engine");
  if (slot->running()) {
    guard.release();
    co_return webhook_server_status(server);
  }
  slot->set_port(settings.port);
  slot->set_listen_all(settings.listen_all);
  Result<LocalServerAddress> bound = slot->start();
  if (!bound) {
    const bool bind_failed = bound.error().kind == CoreErrorKind::NetworkError;
    if (bind_failed) {
      std::lock_guard lock(server.last_error_mutex);
      server.last_error = bound.error().message;
    }
    guard.release();
    if (bind_failed) co_await broadcast_current_status(server, runtime);
    co_return std::unexpected(std::move(bound).error());
  }
  start_hit_feed(server, runtime);
  {
    std::lock_guard lock(server.running_port_mutex);
    server.running_port = bound->port;
  }
  {
    std::lock_guard lock(server.last_error_mutex);
    server.last_error.reset();
  }
  server.requests_handled.store(0, std::memory_order_relaxed);
  guard.release();
  WebhookServerStatus status = webhook_server_status(server);
  broadcast_webhook_event(server, WebhookStatusEvent{status});
  co_return status;
}

asio::awaitable<void> stop_webhook_listener(WebhookServer& server) {
  AsyncLock::Guard guard = co_await server.control_lock.lock();
  if (const auto slot = server.listener.lock()) {
    // Shuts the listener and every connection down at once; the wait holds no thread.
    slot->stop(std::chrono::milliseconds(0));
    co_await slot->until_stopped();
  }
  std::lock_guard lock(server.running_port_mutex);
  server.running_port.reset();
}

}  // namespace corvanite
