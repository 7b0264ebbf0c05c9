/*
 * Holds the state of a mock server and hands out copies of it, so that callers work without its
 * locks. Settings, routes, hit counts and the served set each have their own mutex, and the
 * counters are atomics. Routes are kept in two forms: the list as edited, and a compiled set that
 * does not change once built and is replaced whole. Whether the server runs, on which port and
 * with what last error is read from the listener's slot.
 */
#include "core/mock/server/mock_server.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/chaos/chaos_action.h"
#include "core/mock/server/listener.h"
#include "core/mock/server/route_normalise.h"
#include "core/servers/local_server.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! The routes that compile, in order; the others are left out without a word.
std::shared_ptr<const MockServedRoutes> compile_served_routes(const std::vector<MockRoute>& routes) {
  MockServedRoutes::Routes served;
  served.reserve(routes.size());
  for (const MockRoute& route : routes) {
    // One failing route does not stop the others, unlike in replace_mock_routes: when the second
    // of three does not compile, the first and third are served, and the server's own list still
    // shows all three.
    if (auto compiled = compile_mock_route(route)) served.push_back(std::move(*compiled));
  }
  return std::make_shared<const MockServedRoutes>(std::move(served));
}

}  // namespace

MockServer::MockServer(std::shared_ptr<ChaosEngine> chaos_engine, std::shared_ptr<MockState> shared_state,
                       std::shared_ptr<BodyBudget> body_budget, std::shared_ptr<RouteScriptLane> script_lane,
                       MockServerConfig settings)
    : chaos(std::move(chaos_engine)), state(std::move(shared_state)), bodies(std::move(body_budget)),
      scripts(std::move(script_lane)), config(std::move(settings)) {}

// Works in two steps because the slot needs a shared pointer to the server, which exists only
// after make_shared. The routes are set without their locks, as nobody else can reach the server
// yet.
std::shared_ptr<MockServer> new_mock_server(std::shared_ptr<ChaosEngine> chaos, std::shared_ptr<MockState> state,
                                            std::shared_ptr<BodyBudget> bodies,
                                            std::shared_ptr<RouteScriptLane> scripts,
                                            std::shared_ptr<Runtime> runtime, MockServerConfig config,
                                            std::vector<MockRoute> routes) {
  auto server = std::make_shared<MockServer>(std::move(chaos), std::move(state), std::move(bodies),
                                             std::move(scripts), std::move(config));
  // Must come before `routes` is moved into the server, or an empty list would be compiled.
  server->served = compile_served_routes(routes);
  server->routes = std::move(routes);
  server->slot = new_mock_listener_slot(std::move(runtime), server);
  return server;
}

std::string mock_server_id(const MockServer& server) {
  std::lock_guard lock(server.config_mutex);
  return server.config.id;
}

// The copy is made whole under the lock, so its fields belong together even if the config is
// replaced right after.
MockServerConfig mock_server_config(const MockServer& server) {
  std::lock_guard lock(server.config_mutex);
  return server.config;
}

// Changes memory only. A running listener stays on the port it has bound until it is stopped and
// started again.
void set_mock_server_config(MockServer& server, MockServerConfig config) {
  std::lock_guard lock(server.config_mutex);
  server.config = std::move(config);
}

// Asks the slot and not the config, since the configured port may have been edited while the
// server runs.
std::optional<std::uint16_t> mock_bound_port(const MockServer& server) {
  if (!server.slot) return std::nullopt;
  const LocalServerView view = server.slot->view();
  if (!view.running) return std::nullopt;
  return view.port;
}

MockServerStatus mock_server_status(const MockServer& server) {
  MockServerStatus status;
  status.config = mock_server_config(server);
  LocalServerView view;
  // Read once, so that the running state, the port and the last error come from the same view.
  if (server.slot) view = server.slot->view();
  // The bound port takes the place of the configured one, and `base_url` below follows it: a
  // server listening on 8080 whose config now says 9000 shows 8080 until it is restarted.
  if (view.running) status.config.port = view.port;
  status.running = view.running;
  status.base_url = fmt::format("http://127.0.0.1:{}", status.config.port);
  {
    std::shared_lock lock(server.routes_mutex);
    status.route_count = saturating_u32(server.routes.size());
    status.enabled_route_count = saturating_u32(static_cast<std::uint64_t>(
        std::count_if(server.routes.begin(), server.routes.end(), [](const MockRoute& r) { return r.enabled; })));
  }
  status.error = std::move(view.last_error);
  // The counters are loaded one by one, so under traffic they need not add up exactly.
  status.stats.requests = server.requests.load(std::memory_order_relaxed);
  status.stats.matched = server.matched.load(std::memory_order_relaxed);
  status.stats.unmatched = server.unmatched.load(std::memory_order_relaxed);
  status.active_connections = server.active_connections.load(std::memory_order_relaxed);
  return status;
}

std::vector<MockRoute> mock_routes(const MockServer& server) {
  std::shared_lock lock(server.routes_mutex);
  return server.routes;
}

std::vector<MockRoute> mock_routes_with_hits(const MockServer& server) {
  // Takes `hits_mutex` before `routes_mutex`. Code that needs both must keep this order, or two
  // threads could wait on each other for good.
  std::lock_guard hits(server.hits_mutex);
  std::shared_lock lock(server.routes_mutex);
  std::vector<MockRoute> routes = server.routes;
  for (MockRoute& route : routes) {
    // Counts are kept by route id, and the lookup overwrites whatever the copied route holds. A
    // route without an entry gets 0.
    const auto it = server.hits.find(route.id);
    route.hits = it == server.hits.end() ? 0 : it->second;
  }
  return routes;
}

// The caller shares ownership, so a request that holds the set keeps using the same routes even if
// they are replaced meanwhile.
std::shared_ptr<const MockServedRoutes> mock_served_routes(const MockServer& server) {
  std::shared_lock lock(server.served_mutex);
  return server.served;
}

Status replace_mock_routes(MockServer& server, std::vector<MockRoute> routes) {
  if (routes.size() > kMaxMockRoutes) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("A mock server can have at most {} routes", kMaxMockRoutes));
  }
  // Everything is checked and compiled before a lock is taken. If the fifth of ten routes fails,
  // its error is returned and the old routes stay both listed and served.
  MockServedRoutes::Routes compiled;
  compiled.reserve(routes.size());
  for (MockRoute& route : routes) {
    route = CORV_TRY(normalize_mock_route(std::move(route)));
    // Filled in before compiling, so the compiled form is built from the route with its final id.
    if (is_blank_text(route.id)) route.id = new_mock_id("rt");
    route.hits = 0;
    compiled.push_back(CORV_TRY(compile_mock_route(route)));
  }
  auto served = std::make_shared<const MockServedRoutes>(std::move(compiled));
  {
    // The two locks are taken one after the other and not nested, so for a moment the new list is
    // visible while the old set is still served.
    std::unique_lock lock(server.routes_mutex);
    server.routes = std::move(routes);
  }
  std::shared_ptr<const MockServedRoutes> old;  // let go of outside the lock
  {
    std::unique_lock lock(server.served_mutex);
    // This may be the last share of the old set. Freeing its routes under the lock would hold up
    // callers of mock_served_routes.
    old = std::exchange(server.served, std::move(served));
  }
  return {};
}

}  // namespace corvanite
