/*
 * Connects a mock server to the local listener that accepts its connections. A listener slot is
 * made from the server's settings, and starting or shutting down then works on that slot. Both
 * operations hold the server's lifecycle lock throughout, so they run one after the other for a
 * given server. The bound port, the last error and the counters on the server follow the outcome.
 */
#include "core/mock_chaos/server/listener.h"

#include <chrono>
#include <string>

#include "core/mock_chaos/server/mock_server.h"
#include "core/mock_chaos/server/request_handler.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! Told to a connection beyond the cap when none can make room, before it is closed.
constexpr std::string_view kMockBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "Content-Length: 46\r\n"
    "Connection: close\r\n"
    "\r\n"
    "{\"error\":\"The mock server is busy; try again\"}";
// Checks at compile time that Content-Length matches the body: the total size, less the offset of
// the blank line and its 4 bytes, is 46. Editing the message means changing both numbers.
static_assert(kMockBusyAnswer.size() - kMockBusyAnswer.find("\r\n\r\n") - 4 == 46);

LocalServerSpec mock_listener_spec(const MockServer& server, std::weak_ptr<MockServer> weak_server) {
  const MockServerConfig config = mock_server_config(server);
  LocalServerSpec spec;
  spec.id = config.id;
  spec.name = config.name;
  spec.port = config.port;
  spec.listen_all = config.listen_all;
  spec.limits = kMockServerLimits;
  spec.accept_pause = std::chrono::milliseconds(20);
  spec.bind_failure.address_in_use =
      "Port {port} is already in use by another program. Pick another port in this mock server's settings.";
  spec.bind_failure.other = "Could not listen on {addr}: {err}";
  spec.refusal_answer = std::string(kMockBusyAnswer);
  // The service captures a weak handle because the server holds the slot; a strong one would close
  // a cycle, and neither would be freed.
  spec.make_service = [weak_server](const ServerStart& start) -> Result<ConnectionHandler> {
    auto held = weak_server.lock();
    if (!held) return make_error(CoreErrorKind::Internal, "The mock server is gone");
    const Http1Options options = mock_http1_options(start.limits);
    asio::thread_pool* blocking = &start.runtime->blocking_pool();
    // The handler locks the weak handle anew for each connection, so an idle listener does not
    // keep the server alive. The options are worked out once per start and copied in.
    return ConnectionHandler([weak_server, options, blocking](tcp::socket socket, ServerConnection connection) {
      return serve_mock_connection(std::move(socket), connection, weak_server.lock(), options, *blocking);
    });
  };
  return spec;
}

}  // namespace

std::shared_ptr<LocalServer> new_mock_listener_slot(std::shared_ptr<Runtime> runtime,
                                                    const std::shared_ptr<MockServer>& server) {
  return std::make_shared<LocalServer>(std::move(runtime), mock_listener_spec(*server, server));
}

asio::awaitable<Status> start_mock_server(MockServer& server) {
  const MockServerConfig config = mock_server_config(server);
  AsyncLock::Guard guard = co_await server.lifecycle_lock.lock();
  if (!server.slot) co_return make_error(CoreErrorKind::Internal, "The mock server has no listener");
  // Starting a server that already runs succeeds and leaves its port and counters as they are.
  if (server.slot->running()) co_return Status{};
  // The slot took its settings when it was made, so port and address choice are refreshed before
  // each bind.
  server.slot->set_port(config.port);
  server.slot->set_listen_all(config.listen_all);
  Result<LocalServerAddress> bound = server.slot->start();
  if (!bound) {
    // Only a network failure, such as a port in use, is kept as the server's last error; other
    // kinds are just returned.
    if (bound.error().kind == CoreErrorKind::NetworkError) {
      std::lock_guard lock(server.error_mutex);
      server.last_error = bound.error().message;
    }
    co_return std::unexpected(std::move(bound).error());
  }
  // The port is the one the listener reports, and it is published only once the bind has
  // succeeded.
  set_mock_bound_port(server, bound->port);
  {
    std::lock_guard lock(server.error_mutex);
    server.last_error.reset();
  }
  // The counters restart only after a successful bind, so a failed start leaves the previous run's
  // numbers readable.
  server.requests.store(0, std::memory_order_relaxed);
  server.matched.store(0, std::memory_order_relaxed);
  server.unmatched.store(0, std::memory_order_relaxed);
  {
    std::lock_guard lock(server.hits_mutex);
    server.hits.clear();
  }
  co_return Status{};
}

asio::awaitable<void> shutdown_mock_server(MockServer& server) {
  AsyncLock::Guard guard = co_await server.lifecycle_lock.lock();
  if (server.slot) {
    // Shuts the listener and every connection down at once; the wait holds no thread.
    server.slot->stop(std::chrono::milliseconds(0));
    co_await server.slot->until_stopped();
  }
  // Cleared after the wait, so the port still counts as a mock server's while the listener is
  // closing.
  set_mock_bound_port(server, std::nullopt);
}

}  // namespace corvanite
