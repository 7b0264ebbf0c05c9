#include "core/demo_servers/grpc/demo_grpc_server.h"

#include "core/models/local_servers.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/grpc/demo_grpc_router.h"
#include "core/demo_servers/grpc/demo_protos.h"
#include "core/demo_servers/grpc/h2_server.h"
#include "core/servers/local_server.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

LocalServerSpec demo_grpc_spec(std::uint16_t port) {
  LocalServerSpec spec;
  spec.id = std::string(kDemoGrpcServerId);
  spec.name = "Demo gRPC Server";
  spec.port = port;
  spec.limits = ServerLimits{.max_connections = 1024};
  spec.bind_failure.address_in_use =
      "Could not start the built-in demo gRPC server on {addr}: {err}. Is another program using port {port}?";
  spec.bind_failure.other = spec.bind_failure.address_in_use;
  spec.make_service = [](const ServerStart&) -> Result<ConnectionHandler> {
    // Compiled once per process; the start's caller has compiled it already.
    std::shared_ptr<const DemoDescriptorPool> demo = CORV_TRY(demo_protos());
    H2RequestHandler route = [demo](std::shared_ptr<DemoGrpcExchange> exchange) {
      return demo_grpc_router(std::move(exchange), demo);
    };
    return ConnectionHandler([route = std::move(route)](tcp::socket socket, ServerConnection connection) {
      // A connection carries any number of calls and waits for no head: it is never the
      // one closed to make room, so beyond the cap new connections are refused.
      connection.ticket.set_waiting(false);
      return serve_h2_connection(std::move(socket), route, connection.tasks);
    });
  };
  return spec;
}

}  // namespace

std::shared_ptr<LocalServer> new_demo_grpc_server_slot(std::shared_ptr<Runtime> runtime, std::uint16_t port) {
  return std::make_shared<LocalServer>(std::move(runtime), demo_grpc_spec(port));
}

asio::awaitable<Result<DemoGrpcAddress>> ensure_grpc_demo_server(std::shared_ptr<LocalServer> slot) {
  if (const auto view = slot->view(); view.address) co_return *view.address;
  // The compile runs once per process and takes a few milliseconds of CPU; the bind that
  // follows does not block.
  auto build = [] { return demo_protos(); };
  Result<std::shared_ptr<const DemoDescriptorPool>> demo = co_await spawn_blocking(slot->runtime().blocking_pool(), build);
  if (!demo) co_return std::unexpected(std::move(demo).error());
  co_return slot->start();
}

}  // namespace corvanite
