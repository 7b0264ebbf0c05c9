/*
 * Turns the port reported by a first-use hook into a localhost URL, so the address follows the
 * port actually bound; when the start fails, its error is passed on and no URL is made.
 */
#include "core/commands/demo_server_start.h"

#include <cstdint>

#include <fmt/core.h>

#include "core/context/send_context.h"

namespace corvanite {

boost::asio::awaitable<Result<std::string>> grpc_start_demo_server(const SendContext& engine) {
  Result<std::uint16_t> port = co_await start_demo_grpc_on_first_use(engine);
  if (!port) co_return std::unexpected(std::move(port).error());
  co_return fmt::format("grpc://localhost:{}", *port);
}

Result<std::string> mqtt_start_demo_broker(const SendContext& engine) {
  const std::uint16_t port = CORV_TRY(start_demo_broker_on_first_use(engine));
  return fmt::format("mqtt://localhost:{}", port);
}

}  // namespace corvanite
