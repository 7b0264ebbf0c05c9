#include "core/mock/server/registry.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/mock/script/route_script_lane.h"
#include "core/mock/server/lifecycle.h"
#include "core/mock/server/listener.h"
#include "core/mock/server/stored_servers.h"
#include "core/runtime/runtime.h"
#include "core/servers/limits/body_budget.h"
#include "core/servers/local_server.h"
#include "core/servers/local_server_registry.h"

namespace corvanite {

MockRegistry::MockRegistry(Storage storage_handle, std::shared_ptr<Runtime> runtime_handle,
                           std::shared_ptr<ChaosEngine> chaos_engine, std::shared_ptr<MockState> shared_state,
                           std::shared_ptr<LocalServerRegistry> local_servers, std::uint16_t first_mock_port)
    : storage(std::move(storage_handle)), runtime(std::move(runtime_handle)), chaos(std::move(chaos_engine)),
      state(std::move(shared_state)), bodies(std::make_shared<BodyBudget>(kMockBodyBudgetBytes)),
      scripts(std::make_shared<RouteScriptLane>()), slots(std::move(local_servers)), first_port(first_mock_port),
      limits(kMockServerLimits) {
  if (runtime) scripts_stop = runtime->stop_on_shutdown([lane = scripts] { lane->stop(); });
}

std::shared_ptr<MockRegistry> new_mock_registry(Storage storage, std::shared_ptr<Runtime> runtime,
                                                std::shared_ptr<ChaosEngine> chaos, std::shared_ptr<MockState> state,
                                                std::shared_ptr<LocalServerRegistry> slots, std::uint16_t first_port) {
  return std::make_shared<MockRegistry>(std::move(storage), std::move(runtime), std::move(chaos), std::move(state),
                                        std::move(slots), first_port);
}

namespace {

//! The status bar's toggle of one server: its start and stop commands by id.
LocalServerToggle mock_server_toggle(std::weak_ptr<MockRegistry> registry, std::string id) {
  return owned_toggle(
      "mock", std::move(registry), "The mock servers are gone",
      [id](MockRegistry& owner, Runtime&) { return mock_start_server(owner, id); },
      [id](MockRegistry& owner, Runtime&) { return stop_mock_server(owner, id); });
}

void load_mock_servers_now(MockRegistry& registry) {
  LoadedMockServers loaded = load_stored_mock_servers(registry.storage);
  std::vector<std::shared_ptr<MockServer>> servers;
  std::vector<std::pair<std::size_t, std::string>> unreadable;
  for (std::size_t i = 0; i < loaded.entries.size(); ++i) {
    if (auto* stored = std::get_if<StoredMockServer>(&loaded.entries[i])) {
      servers.push_back(make_mock_server(registry, std::move(stored->config), std::move(stored->routes)));
    } else {
      unreadable.emplace_back(i, std::move(std::get<UnreadableMockServer>(loaded.entries[i]).json));
    }
  }
  for (const auto& server : servers) {
    if (registry.slots) registry.slots->add(server->slot);
  }
  std::unique_lock lock(registry.list_mutex);
  registry.servers = std::move(servers);
  registry.unreadable = std::move(unreadable);
}

}  // namespace

void ensure_mock_servers_loaded(MockRegistry& registry) {
  std::call_once(registry.load_once, [&registry] {
    load_mock_servers_now(registry);
    registry.loaded.store(true, std::memory_order_release);
  });
}

bool mock_servers_loaded(const MockRegistry& registry) { return registry.loaded.load(std::memory_order_acquire); }

std::vector<std::shared_ptr<MockServer>> mock_servers(MockRegistry& registry) {
  ensure_mock_servers_loaded(registry);
  std::shared_lock lock(registry.list_mutex);
  return registry.servers;
}

std::vector<MockServerStatus> mock_server_statuses(MockRegistry& registry) {
  std::vector<MockServerStatus> statuses;
  for (const auto& server : mock_servers(registry)) statuses.push_back(mock_server_status(*server));
  return statuses;
}

Result<std::shared_ptr<MockServer>> find_mock_server(MockRegistry& registry, std::string_view id) {
  for (auto& server : mock_servers(registry)) {
    if (mock_server_id(*server) == id) return server;
  }
  return make_error(CoreErrorKind::NotFound,
                    fmt::format("Mock server '{}' does not exist (it may have been deleted)", id));
}

std::vector<std::uint16_t> running_mock_ports(const MockRegistry& registry) {
  std::vector<std::uint16_t> ports;
  std::shared_lock lock(registry.list_mutex);
  for (const auto& server : registry.servers) {
    if (auto port = mock_bound_port(*server)) ports.push_back(*port);
  }
  return ports;
}

std::shared_ptr<MockServer> make_mock_server(MockRegistry& registry, MockServerConfig config,
                                             std::vector<MockRoute> routes) {
  auto server = new_mock_server(registry.chaos, registry.state, registry.bodies, registry.scripts, registry.runtime,
                                std::move(config), std::move(routes));
  server->slot->set_toggle(mock_server_toggle(registry.weak_from_this(), mock_server_id(*server)));
  std::lock_guard lock(registry.limits_mutex);
  server->slot->set_limits(registry.limits);
  return server;
}

void add_mock_server(MockRegistry& registry, std::shared_ptr<MockServer> server) {
  ensure_mock_servers_loaded(registry);  // else the load would replace the list later
  if (registry.slots) registry.slots->add(server->slot);
  std::unique_lock lock(registry.list_mutex);
  registry.servers.push_back(std::move(server));
}

namespace {

//! Takes every server with this id out of the list; their listeners stay.
std::vector<std::shared_ptr<MockServer>> take_out_of_list(MockRegistry& registry, std::string_view id) {
  std::vector<std::shared_ptr<MockServer>> removed;
  std::unique_lock lock(registry.list_mutex);
  const auto kept = std::stable_partition(registry.servers.begin(), registry.servers.end(),
                                          [id](const auto& server) { return mock_server_id(*server) != id; });
  removed.assign(std::make_move_iterator(kept), std::make_move_iterator(registry.servers.end()));
  registry.servers.erase(kept, registry.servers.end());
  return removed;
}

//! Every server's settings and routes in order, but those whose id is `left_out`, with the
//! unreadable entries in their places: the stored list as it is once those are removed.
std::vector<StoredMockEntry> stored_entries(MockRegistry& registry, std::optional<std::string_view> left_out) {
  std::shared_lock lock(registry.list_mutex);
  std::vector<const MockServer*> servers;
  servers.reserve(registry.servers.size());
  for (const auto& server : registry.servers) {
    if (!left_out || mock_server_id(*server) != *left_out) servers.push_back(server.get());
  }
  std::vector<StoredMockEntry> entries;
  const std::size_t total = servers.size() + registry.unreadable.size();
  entries.reserve(total);
  std::size_t next_server = 0;
  std::size_t next_kept = 0;
  for (std::size_t i = 0; i < total; ++i) {
    const bool kept_here = next_kept < registry.unreadable.size() &&
                           (registry.unreadable[next_kept].first <= i || next_server >= servers.size());
    if (kept_here) {
      entries.emplace_back(UnreadableMockServer{registry.unreadable[next_kept++].second});
    } else {
      const MockServer& server = *servers[next_server++];
      entries.emplace_back(StoredMockServer{mock_server_config(server), mock_routes(server)});
    }
  }
  return entries;
}

}  // namespace

bool remove_mock_server(MockRegistry& registry, std::string_view id) {
  const std::vector<std::shared_ptr<MockServer>> removed = take_out_of_list(registry, id);
  for (const auto& server : removed) remove_mock_server_listener(registry, *server);
  return !removed.empty();
}

void remove_mock_server_listener(MockRegistry& registry, const MockServer& server) {
  if (registry.slots) registry.slots->remove(server.slot->id());
}

Status save_mock_servers(MockRegistry& registry) {
  std::lock_guard save(registry.save_mutex);
  return write_stored_mock_servers(registry.storage, stored_entries(registry, std::nullopt));
}

Status save_mock_servers_without(MockRegistry& registry, std::string_view id) {
  std::lock_guard save(registry.save_mutex);
  CORV_TRY(write_stored_mock_servers(registry.storage, stored_entries(registry, id)));
  (void)take_out_of_list(registry, id);
  return {};
}

Status replace_mock_routes_and_save(MockRegistry& registry, MockServer& server, std::vector<MockRoute> routes,
                                    std::optional<MockServerConfig> config) {
  std::vector<MockRoute> earlier_routes = mock_routes(server);
  MockServerConfig earlier_config = mock_server_config(server);
  CORV_TRY(replace_mock_routes(server, std::move(routes)));
  if (config) set_mock_server_config(server, std::move(*config));
  Status saved = save_mock_servers(registry);
  if (!saved) {
    (void)replace_mock_routes(server, std::move(earlier_routes));
    if (config) set_mock_server_config(server, std::move(earlier_config));
  }
  return saved;
}

Status change_mock_server_config_and_save(MockRegistry& registry, MockServer& server,
                                          const std::function<void(MockServerConfig&)>& change) {
  std::lock_guard lock(server.edit_mutex);
  MockServerConfig earlier = mock_server_config(server);
  MockServerConfig changed = earlier;
  change(changed);
  set_mock_server_config(server, std::move(changed));
  Status saved = save_mock_servers(registry);
  if (!saved) set_mock_server_config(server, std::move(earlier));
  return saved;
}

}  // namespace corvanite
