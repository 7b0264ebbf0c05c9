/*
 * Starts and stops one loopback test server per slot and reports its state. Starting binds the
 * port, builds the context the connections share, and spawns a coroutine that accepts sockets and
 * gives each its own coroutine. The slot's mutex guards the address and the listener, which are
 * set together at the start and cleared together at the stop. Stopping sets a flag, shuts the
 * socket down to wake the pending accept, and leaves closing the acceptor to its strand.
 */
#include "core/servers/test_server/test_server.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/runtime/runtime.h"
#include "core/servers/limits/loopback_listener.h"
#include "core/servers/test_server/connection.h"
#include "core/servers/test_server/server_context.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The listening socket and what its connections share; owned by the accept loop.
struct DebugListener {
  DebugListener(asio::io_context& io_context, asio::thread_pool& pool)
      : io(io_context), acceptor(asio::make_strand(io_context)), context(nullptr), pool_ref(pool) {}
  asio::io_context& io;
  tcp::acceptor acceptor;
  // Null until the port is bound, because the context needs the real port number; set before the
  // accept loop starts.
  std::shared_ptr<DebugServerContext> context;
  asio::thread_pool& pool_ref;
  std::atomic<bool> stopping{false};
};

// The coroutine holds its own reference, so the listener lives until the loop returns, even after
// the slot has let go of it.
asio::awaitable<void> debug_accept_loop(std::shared_ptr<DebugListener> listener) {
  for (;;) {
    // A failed accept pauses inside; the loop never gives up.
    auto socket = co_await accept_with_pause(listener->acceptor, listener->io);
    // Comes before the socket check: a shutdown makes the pending accept fail, and `continue`
    // would then start another one. A socket accepted at the same moment is closed as it goes out
    // of scope.
    if (listener->stopping) co_return;
    if (!socket) continue;
    auto ex = socket->get_executor();
    asio::co_spawn(ex, serve_debug_connection(std::move(*socket), listener->context), asio::detached);
  }
}

}  // namespace

class DebugServerSlot {
 public:
  DebugServerSlot(std::shared_ptr<Runtime> rt, std::uint16_t wanted_port) : runtime(std::move(rt)), port(wanted_port) {}
  std::shared_ptr<Runtime> runtime;
  std::uint16_t port;
  mutable std::mutex mutex;  // held only while starting, stopping or reading the slot
  std::optional<DebugServerAddress> address;
  std::shared_ptr<DebugListener> listener;
  ServerLimits limits{.max_connections = 4096};
};

// The limits are copied into the context at a start, so a change applies to the next start and not
// to a running server.
void set_debug_server_limits(DebugServerSlot& slot, const ServerLimits& limits) {
  std::lock_guard lock(slot.mutex);
  slot.limits = limits;
}

std::string DebugServerAddress::text() const { return fmt::format("{}:{}", ip, port); }

std::shared_ptr<DebugServerSlot> new_debug_server_slot(std::shared_ptr<Runtime> runtime, std::uint16_t port) {
  return std::make_shared<DebugServerSlot>(std::move(runtime), port);
}

// Calling it again while the server runs returns the stored address. On failure the slot is
// unchanged, so a later call tries again.
Result<DebugServerAddress> ensure_debug_server(DebugServerSlot& slot) {
  std::lock_guard lock(slot.mutex);
  if (slot.address) return *slot.address;

  auto bind_failure = [&](const boost::system::error_code& ec) {
    return make_error(CoreErrorKind::NetworkError,
                      fmt::format("Could not start the built-in test server on 127.0.0.1:{}: {}. Is another program "
                                  "using port {}?",
                                  slot.port, ec.message(), slot.port));
  };
  auto listener = std::make_shared<DebugListener>(slot.runtime->io(), slot.runtime->blocking_pool());
  boost::system::error_code ec = listen_on_loopback(listener->acceptor, slot.port);
  if (ec) return bind_failure(ec);
  const tcp::endpoint local = listener->acceptor.local_endpoint(ec);
  if (ec) return make_error(CoreErrorKind::Internal, ec.message());

  listener->context =
      std::make_shared<DebugServerContext>(listener->acceptor.get_executor(), listener->pool_ref, local.port());
  listener->context->limits = slot.limits;
  // The context built its limiter from the default cap, so the slot's cap needs a new one.
  listener->context->connections = std::make_shared<ConnectionLimiter>(slot.limits.max_connections);
  asio::co_spawn(listener->acceptor.get_executor(), debug_accept_loop(listener), asio::detached);
  slot.listener = listener;
  slot.address = DebugServerAddress{local.address().to_string(), local.port()};
  return *slot.address;
}

DebugServerStatus debug_server_status(const DebugServerSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return DebugServerStatus{slot.address.has_value(), slot.address};
}

std::uint16_t debug_server_port(const DebugServerSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.address ? slot.address->port : slot.port;
}

// Does nothing on a stopped slot. Connections already accepted hold the context themselves and are
// not touched here.
void stop_debug_server(DebugServerSlot& slot) {
  std::lock_guard lock(slot.mutex);
  if (!slot.listener) return;
  auto listener = std::move(slot.listener);
  slot.address.reset();
  // New connections are refused from here on: shutting the listening socket down is a
  // kernel call that is safe beside the pending accept. The acceptor object itself
  // belongs to its strand and is closed there.
  listener->stopping = true;
  ::shutdown(listener->acceptor.native_handle(), SHUT_RDWR);
  // The lambda's copy keeps the acceptor alive until the close has run on the strand.
  asio::post(listener->acceptor.get_executor(), [listener] {
    boost::system::error_code ignored;
    listener->acceptor.close(ignored);
  });
}

// Holds no lock itself: each call below takes the slot's mutex, which one thread cannot lock
// twice.
Result<DebugServerStatus> toggle_debug_server(DebugServerSlot& slot) {
  if (debug_server_status(slot).running) {
    stop_debug_server(slot);
  } else {
    CORV_TRY(ensure_debug_server(slot));
  }
  return debug_server_status(slot);
}

}  // namespace corvanite
