/*
 * Describes a mock server to its LocalServer slot and passes starts and stops on to that slot. The
 * description holds the server weakly, since the server owns the slot and a strong pointer back
 * would keep both alive for good. At each start the service builder resets the run's counts and
 * returns a handler, which gives every accepted socket to serve_mock_connection. Whether the
 * server runs is known by the slot and not tracked here.
 */
#include "core/mock/server/listener.h"

#include <chrono>
#include <string>

#include "core/mock/server/mock_server.h"
#include "core/mock/server/mock_connection.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

LocalServerSpec mock_listener_spec(const MockServer& server, std::weak_ptr<MockServer> weak_server) {
  // A copy taken once, when the slot is made. The port and interface in it are given anew by
  // start_mock_server, so later edits of those two still count.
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
  // Told to a connection beyond the cap when none can make room, before it is closed.
  spec.refusal_answer = busy_answer_text("application/json", R"({"error":"The mock server is busy; try again"})",
                                         BusyAnswerNames::Capitalised);
  // `held` lasts for this call only, and the handler keeps just the weak pointer. It locks that
  // again per connection, and serve_mock_connection takes a null result as a server that is gone.
  spec.make_service = [weak_server](const ServerStart& start) -> Result<ConnectionHandler> {
    auto held = weak_server.lock();
    if (!held) return make_error(CoreErrorKind::Internal, "The mock server is gone");
    // A run starts with its counters at 0 and no hits.
    held->requests.store(0, std::memory_order_relaxed);
    held->matched.store(0, std::memory_order_relaxed);
    held->unmatched.store(0, std::memory_order_relaxed);
    {
      // The map needs the mutex that mock_routes_with_hits reads it under. The counters are
      // atomics and need none, so a status read at this moment may see some of them reset and
      // others not yet.
      std::lock_guard lock(held->hits_mutex);
      held->hits.clear();
    }
    // Built from the limits the slot passes for this run, not from kMockServerLimits, so limits
    // changed on the slot are followed.
    const Http1Options options = mock_http1_options(start.limits);
    asio::thread_pool* blocking = &start.runtime->blocking_pool();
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
  // A fresh copy, so a port edited since the slot was made is the one this start asks for.
  const MockServerConfig config = mock_server_config(server);
  if (!server.slot) co_return make_error(CoreErrorKind::Internal, "The mock server has no listener");
  // The slot's service sets the counters to 0 and empties the hit counts once the port
  // is bound.
  auto started = co_await server.slot->start_on(config.port, config.listen_all);
  if (!started) co_return std::unexpected(std::move(started).error());
  co_return Status{};
}

asio::awaitable<void> shutdown_mock_server(MockServer& server) {
  // A server without a slot has nothing to stop, and the call returns at once.
  if (server.slot) co_await server.slot->stop_and_wait();
}

}  // namespace corvanite
