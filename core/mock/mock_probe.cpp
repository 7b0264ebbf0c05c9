/*
 * Turns a mock server's id into its bound port and aims the probe at it, ending with an error
 * before anything is sent when the server is unknown or has no port.
 */
#include "core/mock/mock_probe.h"

#include <fmt/format.h>

#include "core/mock/server/registry.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"

namespace corvanite {

boost::asio::awaitable<Result<ChaosProbeResult>> chaos_probe(MockRegistry& registry, Runtime& runtime,
                                                             std::string server_id, std::string path,
                                                             std::uint32_t count) {
  // Loading may block, so it goes to the pool, and the trip is skipped once the servers are
  // loaded. The job's outcome is dropped because the lookup below reports a server that is not
  // there.
  if (!mock_servers_loaded(registry)) {
    auto load = [&registry]() -> Status {
      ensure_mock_servers_loaded(registry);
      return {};
    };
    (void)co_await spawn_blocking(runtime.blocking_pool(), std::move(load));
  }
  auto server = find_mock_server(registry, server_id);
  if (!server) co_return std::unexpected(std::move(server).error());
  const auto port = mock_bound_port(**server);
  if (!port) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         fmt::format("Start the mock server '{}' first", mock_server_config(**server).name));
  }
  co_return co_await probe_loopback_port(runtime, *port, path, count);
}

}  // namespace corvanite
