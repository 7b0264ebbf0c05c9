/*
 * Starts a loopback HTTP/2 listener on first demand and hands its address to later callers. A
 * caller takes the slot's lock, returns the stored address if there is one, and otherwise gets the
 * descriptors on the blocking pool before the port is bound and the accept loop spawned. The
 * address is stored last, so a start that fails on the way leaves the slot empty. Two engine-level
 * functions build on this: one words the address as a URL, the other rewrites a call's endpoint.
 */
#include "core/servers/demo/grpc/demo_grpc_server.h"

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "core/engine.h"
#include "core/protocols/grpc/descriptor_cache.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/servers/demo/grpc/demo_grpc_router.h"
#include "core/servers/demo/grpc/demo_protos.h"
#include "core/servers/demo/grpc/h2_server.h"
#include "core/servers/limits/loopback_listener.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class DemoGrpcServerSlot {
 public:
  // The executor comes from the member `runtime`, since `rt` is already moved from; `runtime` must
  // therefore stay declared before `lock`.
  DemoGrpcServerSlot(std::shared_ptr<Runtime> rt, std::uint16_t wanted_port)
      : runtime(std::move(rt)), port(wanted_port), lock(runtime->executor(), 1) {}
  std::shared_ptr<Runtime> runtime;
  std::uint16_t port;
  //! Held (one message buffered) for a whole start, so concurrent starts see one result.
  asio::experimental::concurrent_channel<void(boost::system::error_code)> lock;
  std::optional<DemoGrpcAddress> address;  //!< guarded by `lock`
};

namespace {

struct DemoListener {
  explicit DemoListener(asio::io_context& io_context) : io(io_context), acceptor(asio::make_strand(io_context)) {}
  asio::io_context& io;
  tcp::acceptor acceptor;
};

// The loop has no exit of its own. Its frame shares ownership of the listener, which keeps the
// acceptor open after start_locked has returned.
asio::awaitable<void> demo_grpc_accept_loop(std::shared_ptr<DemoListener> listener,
                                            std::shared_ptr<const DemoDescriptorPool> demo) {
  for (;;) {
    auto socket = co_await accept_with_pause(listener->acceptor, listener->io);
    if (!socket) continue;
    // Read ahead of the spawn, because that call also moves the socket and the order in which its
    // arguments are evaluated is not fixed.
    const auto executor = socket->get_executor();
    H2RequestHandler route = [demo](std::shared_ptr<DemoGrpcExchange> exchange) {
      return demo_grpc_router(std::move(exchange), demo);
    };
    asio::co_spawn(executor, serve_h2_connection(std::move(*socket), std::move(route)), asio::detached);
  }
}

//! Releases the start lock however the start ends.
struct StartLockGuard {
  DemoGrpcServerSlot& slot;
  // Taking the buffered message frees the channel's single place; if another start is waiting to
  // send, its message goes in and it holds the lock next.
  ~StartLockGuard() { slot.lock.try_receive([](boost::system::error_code) {}); }
};

Result<DemoGrpcAddress> start_locked(DemoGrpcServerSlot& slot, std::shared_ptr<const DemoDescriptorPool> demo) {
  auto listener = std::make_shared<DemoListener>(slot.runtime->io());
  boost::system::error_code ec = listen_on_loopback(listener->acceptor, slot.port);
  if (ec) {
    return make_error(CoreErrorKind::NetworkError,
                      fmt::format("Could not start the built-in demo gRPC server on 127.0.0.1:{}: {}. Is another "
                                  "program using port {}?",
                                  slot.port, ec.message(), slot.port));
  }
  // With port 0 the system picks the port, so the bound one is read back from the socket, not
  // taken from `slot.port`.
  const tcp::endpoint local = listener->acceptor.local_endpoint(ec);
  if (ec) return make_error(CoreErrorKind::Internal, ec.message());
  asio::co_spawn(listener->acceptor.get_executor(), demo_grpc_accept_loop(listener, std::move(demo)), asio::detached);
  slot.address = DemoGrpcAddress{local.address().to_string(), local.port()};
  return *slot.address;
}

}  // namespace

std::shared_ptr<DemoGrpcServerSlot> new_demo_grpc_server_slot(std::shared_ptr<Runtime> runtime, std::uint16_t port) {
  return std::make_shared<DemoGrpcServerSlot>(std::move(runtime), port);
}

asio::awaitable<Result<DemoGrpcAddress>> ensure_grpc_demo_server(std::shared_ptr<DemoGrpcServerSlot> slot) {
  auto [locked] = co_await slot->lock.async_send(boost::system::error_code{}, asio::as_tuple(asio::use_awaitable));
  // This return comes before the guard exists: a caller that never got the lock must not release
  // somebody else's.
  if (locked) co_return make_error(CoreErrorKind::Internal, "The demo gRPC server's start was abandoned");
  StartLockGuard guard{*slot};
  // Looked at only under the lock, so a caller that waited for a successful start finds its
  // address here and binds nothing.
  if (slot->address) co_return *slot->address;
  // The compile runs once per process and takes a few milliseconds of CPU.
  auto build = [] { return demo_protos(); };
  // The lock stays held while this waits, but no thread does.
  Result<std::shared_ptr<const DemoDescriptorPool>> demo =
      co_await spawn_blocking(slot->runtime->blocking_pool(), std::move(build));
  if (!demo) co_return std::unexpected(std::move(demo).error());
  co_return start_locked(*slot, std::move(*demo));
}

asio::awaitable<Result<std::string>> grpc_start_demo_server(const CoreEngine& engine) {
  if (!engine.demo_grpc_server) co_return make_error(CoreErrorKind::Internal, "The engine has no demo gRPC server");
  Result<DemoGrpcAddress> address = co_await ensure_grpc_demo_server(engine.demo_grpc_server);
  if (!address) co_return std::unexpected(std::move(address).error());
  co_return fmt::format("grpc://localhost:{}", address->port);
}

// `engine` and `endpoint` are references used after a suspension, so the caller must keep both
// alive until the result arrives. An engine without a demo server counts as success and leaves the
// endpoint unchanged.
asio::awaitable<Result<void>> ensure_demo_for_grpc_target(const CoreEngine& engine, GrpcEndpoint& endpoint) {
  if (!is_grpc_demo_target(endpoint) || !engine.demo_grpc_server) co_return Result<void>{};
  Result<DemoGrpcAddress> address = co_await ensure_grpc_demo_server(engine.demo_grpc_server);
  if (!address) co_return std::unexpected(std::move(address).error());
  endpoint.port = address->port;
  co_return Result<void>{};
}

}  // namespace corvanite
