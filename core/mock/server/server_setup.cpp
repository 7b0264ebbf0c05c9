#include "core/mock/server/server_setup.h"

#include <algorithm>
#include <array>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "core/chaos/chaos_action.h"
#include "core/mock/import/collection_routes.h"
#include "core/mock/import/spec_file_routes.h"
#include "core/mock/server/lifecycle.h"
#include "core/mock/server/listener.h"
#include "core/mock/server/registry.h"
#include "core/mock/server/route_normalise.h"
#include "core/models/local_servers.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! The ports of the application's other local servers, which no mock server is offered.
constexpr std::array<std::uint16_t, 4> kOtherLocalServerPorts{kDebugServerPort, kDemoGrpcPort, kDefaultWebhookPort,
                                                              kDemoMqttBrokerPort};

std::uint16_t current_port(const MockServer& server) {
  return mock_bound_port(server).value_or(mock_server_config(server).port);
}

//! Binds and listens on 127.0.0.1 at `port` (0: any), closes at once; the bound port.
std::optional<std::uint16_t> trial_bind(std::uint16_t port) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(tcp::v4(), ec);
  if (!ec) acceptor.bind({asio::ip::address_v4::loopback(), port}, ec);
  if (!ec) acceptor.listen(128, ec);
  if (ec) return std::nullopt;
  const auto bound = acceptor.local_endpoint(ec);
  if (ec) return std::nullopt;
  return bound.port();
}

asio::awaitable<void> load_servers_on_pool(MockRegistry& registry) {
  if (mock_servers_loaded(registry)) co_return;
  auto load = [&registry]() -> Status {
    ensure_mock_servers_loaded(registry);
    return {};
  };
  (void)co_await spawn_blocking(registry.runtime->blocking_pool(), std::move(load));
}

}  // namespace

MockRoute new_health_check_route() {
  MockRoute route = new_default_mock_route();
  route.name = "Health check";
  route.path = "/health";
  MockResponse& response = route.responses.front();
  response.name = "OK";
  response.headers = {KeyValueRow{"", "Content-Type", "application/json", "", true}};
  response.body = "{\n  \"status\": \"ok\",\n  \"server\": \"Corvanite Mock\",\n  \"time\": \"{{$isoTimestamp}}\"\n}";
  return route;
}

Result<MockServerConfig> normalize_mock_server_config(MockServerConfig config) {
  config.name = std::string(trim_unicode_whitespace(config.name));
  if (config.name.empty()) config.name = "Mock server";
  if (config.port == 0) return make_error(CoreErrorKind::InvalidConfig, "Choose a port between 1 and 65535");
  if (config.delay_ms > kMaxMockServerDelayMs) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The network delay can be at most {} ms", kMaxMockServerDelayMs));
  }
  return config;
}

Status check_mock_port_conflict(MockRegistry& registry, std::uint16_t port, std::string_view own_id) {
  for (const auto& server : mock_servers(registry)) {
    const MockServerConfig config = mock_server_config(*server);
    if (!own_id.empty() && config.id == own_id) continue;
    if (current_port(*server) == port) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("Port {} is already used by the mock server '{}'", port, config.name));
    }
  }
  return {};
}

std::uint16_t next_free_mock_port(MockRegistry& registry) {
  std::vector<std::uint16_t> taken;
  for (const auto& server : mock_servers(registry)) taken.push_back(current_port(*server));
  if (registry.first_port == 0) {
    // Tests side by side: a port the system hands out, away from every mock server's.
    for (int attempt = 0; attempt < 16; ++attempt) {
      const auto port = trial_bind(0);
      if (port && std::find(taken.begin(), taken.end(), *port) == taken.end()) return *port;
    }
    return 0;
  }
  taken.insert(taken.end(), kOtherLocalServerPorts.begin(), kOtherLocalServerPorts.end());
  for (std::uint32_t candidate = registry.first_port; candidate <= 65534; ++candidate) {
    const auto port = static_cast<std::uint16_t>(candidate);
    if (std::find(taken.begin(), taken.end(), port) != taken.end()) continue;
    if (trial_bind(port)) return port;
  }
  return registry.first_port;
}

asio::awaitable<Result<MockServerStatus>> create_mock_server(MockRegistry& registry, MockServerRequest request) {
  co_await load_servers_on_pool(registry);
  if (mock_servers(registry).size() >= kMaxMockServers) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         fmt::format("At most {} mock servers are supported", kMaxMockServers));
  }
  MockServerConfig config;
  config.id = new_mock_id("ms");
  config.name = std::move(request.name);
  config.port = request.port;
  config.listen_all = request.listen_all;
  config.cors = request.cors;
  config.delay_ms = request.delay_ms;
  config.autostart = request.start;
  config.collection_id = std::move(request.collection_id);
  auto normalised = normalize_mock_server_config(std::move(config));
  config = CORV_TRY_CO(std::move(normalised));
  auto conflict = check_mock_port_conflict(registry, config.port, {});
  CORV_TRY_CO(std::move(conflict));
  auto server = make_mock_server(registry, config, {});
  auto replaced = replace_mock_routes(*server, std::move(request.routes));
  CORV_TRY_CO(std::move(replaced));
  add_mock_server(registry, server);
  auto saved = co_await save_mock_servers_while_held(registry);
  if (!saved) {
    // Not stored, so not made: a server that is listed must be one the next start finds.
    remove_mock_server(registry, config.id);
    co_return std::unexpected(std::move(saved.error()));
  }
  if (request.start) (void)co_await start_mock_server(*server);
  broadcast_mock_servers(registry);
  co_return mock_server_status(*server);
}

namespace {

struct SourceRoutes {
  std::vector<MockRoute> routes;
  std::string label;
  std::vector<std::string> notes;
};

asio::awaitable<Result<SourceRoutes>> routes_of_source(MockRegistry& registry, const CollectionStore* collections,
                                                       const MockServerSource& source) {
  if (const auto* blank = std::get_if<MockBlankSource>(&source)) {
    SourceRoutes out;
    out.routes = blank->routes.empty() ? std::vector<MockRoute>{new_health_check_route()} : blank->routes;
    co_return out;
  }
  if (const auto* openapi = std::get_if<MockOpenapiSource>(&source)) {
    auto built = co_await routes_from_openapi_file(*registry.runtime, openapi->path);
    ImportedRoutes imported = CORV_TRY_CO(std::move(built));
    co_return SourceRoutes{std::move(imported.routes), std::move(imported.source_label), std::move(imported.notes)};
  }
  const auto& collection = std::get<MockCollectionSource>(source);
  if (collections == nullptr) co_return make_error(CoreErrorKind::Internal, "No collections to make a mock server from");
  auto build = [&registry, collections, id = collection.collection_id] {
    return routes_from_collection(*collections, registry.storage, id);
  };
  auto built = co_await spawn_blocking(registry.runtime->blocking_pool(), std::move(build));
  ImportedRoutes imported = CORV_TRY_CO(std::move(built));
  co_return SourceRoutes{std::move(imported.routes), std::move(imported.source_label), std::move(imported.notes)};
}

}  // namespace

asio::awaitable<Result<MockCreateResult>> mock_create_server(MockRegistry& registry, MockServerDraft draft,
                                                            const CollectionStore* collections) {
  auto from_source = co_await routes_of_source(registry, collections, draft.source);
  SourceRoutes source = CORV_TRY_CO(std::move(from_source));
  std::vector<MockRoute> kept;
  for (MockRoute& route : source.routes) {
    auto normalised = normalize_mock_route(route);
    if (!normalised) {
      source.notes.push_back(fmt::format("{} {} skipped: {}", route.method, route.path, normalised.error().display()));
      continue;
    }
    kept.push_back(std::move(*normalised));
  }
  MockServerRequest request;
  const std::string_view trimmed = trim_unicode_whitespace(draft.name);
  request.name = !trimmed.empty() ? std::string(trimmed) : !source.label.empty() ? source.label : "Mock server";
  if (const auto* collection = std::get_if<MockCollectionSource>(&draft.source)) {
    request.collection_id = collection->collection_id;
  }
  request.delay_ms = draft.delay_ms;
  if (draft.port && *draft.port != 0) {
    request.port = *draft.port;
  } else {
    co_await load_servers_on_pool(registry);
    request.port = next_free_mock_port(registry);
  }
  request.routes = kept;
  request.start = draft.start;
  auto created = co_await create_mock_server(registry, std::move(request));
  MockServerStatus status = CORV_TRY_CO(std::move(created));
  co_return MockCreateResult{std::move(status), saturating_u32(kept.size()), std::move(source.notes)};
}

asio::awaitable<Result<MockServerStatus>> mock_update_server(MockRegistry& registry, MockServerConfig config) {
  co_await load_servers_on_pool(registry);
  auto found = find_mock_server(registry, config.id);
  auto server = CORV_TRY_CO(std::move(found));
  auto normalised = normalize_mock_server_config(std::move(config));
  config = CORV_TRY_CO(std::move(normalised));
  auto conflict = check_mock_port_conflict(registry, config.port, config.id);
  CORV_TRY_CO(std::move(conflict));
  // Not stored, so not changed: a refused save leaves the server serving by the settings
  // its row holds. Its `autostart` stays as a start or stop left it.
  bool restart = false;
  auto save = [&registry, &server, &config, &restart] {
    return change_mock_server_config_and_save(registry, *server, [&config, &restart](MockServerConfig& stored) {
      restart = config.port != stored.port || config.listen_all != stored.listen_all;
      MockServerConfig changed = config;
      changed.autostart = stored.autostart;
      stored = std::move(changed);
    });
  };
  auto saved = co_await save_mock_servers_while_held(registry, std::move(save));
  CORV_TRY_CO(std::move(saved));
  if (restart && mock_bound_port(*server)) {
    co_await shutdown_mock_server(*server);
    Status started = co_await start_mock_server(*server);
    broadcast_mock_servers(registry);
    CORV_TRY_CO(std::move(started));
    co_return mock_server_status(*server);
  }
  broadcast_mock_servers(registry);
  co_return mock_server_status(*server);
}

}  // namespace corvanite
