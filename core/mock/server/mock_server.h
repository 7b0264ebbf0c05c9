#pragma once
// One mock server, shared by handle between the registry, its listener, its connections
// and any command holding it: its settings, the routes as the user edits and stores them,
// the compiled routes it serves (one immutable list, replaced whole), its listener's slot
// (bound port, last start error, start and stop) and the live figures of a running server
// (counters, per-route hit counts, open connections). Each part has its own guard; none
// is held across a wait.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/models/mock_server_records.h"
#include "core/mock/routes/served_routes.h"

namespace corvanite {

struct ChaosEngine;
struct MockState;
class BodyBudget;
class RouteScriptLane;
class LocalServer;
class Runtime;

//! Largest request body a mock server reads (50 MiB); one byte more is refused with 413.
inline constexpr std::uint64_t kMockBodyLimit = 52'428'800;
//! The request body bytes all mock servers of an engine hold at once; beyond it a request
//! is refused with 503 before its body is read.
inline constexpr std::uint64_t kMockBodyBudgetBytes = 256ull << 20;

struct MockServer {
  MockServer(std::shared_ptr<ChaosEngine> chaos, std::shared_ptr<MockState> state,
             std::shared_ptr<BodyBudget> bodies, std::shared_ptr<RouteScriptLane> scripts, MockServerConfig config);
  MockServer(const MockServer&) = delete;
  MockServer& operator=(const MockServer&) = delete;

  const std::shared_ptr<ChaosEngine> chaos;
  const std::shared_ptr<MockState> state;
  //! The request bodies being read, shared by the engine's mock servers.
  const std::shared_ptr<BodyBudget> bodies;
  //! Where the route scripts of the engine's mock servers run.
  const std::shared_ptr<RouteScriptLane> scripts;

  mutable std::mutex config_mutex;
  MockServerConfig config;

  //! The stored form, in order, as the user edits it (routes that fail to compile too).
  mutable std::shared_mutex routes_mutex;
  std::vector<MockRoute> routes;

  mutable std::shared_mutex served_mutex;
  std::shared_ptr<const MockServedRoutes> served = std::make_shared<const MockServedRoutes>();

  //! Requests answered by each route id since the last start.
  mutable std::mutex hits_mutex;
  std::unordered_map<std::string, std::uint32_t> hits;

  //! Held by a whole change of the routes (copy, change, replacement, save), so that two
  //! concurrent edits never lose one another's change.
  std::mutex edit_mutex;
  //! The listener's slot on the servers' spine, which holds its bound port, its last
  //! start error and its start and stop; set once by whoever builds the server.
  std::shared_ptr<LocalServer> slot;

  std::atomic<std::uint32_t> requests{0};
  std::atomic<std::uint32_t> matched{0};
  std::atomic<std::uint32_t> unmatched{0};
  std::atomic<std::uint32_t> active_connections{0};
};

//! A new stopped server with these settings and routes, its listener slot made on
//! `runtime`. Every route is compiled: one that fails is not served, without a word, but
//! stays among the stored routes.
std::shared_ptr<MockServer> new_mock_server(std::shared_ptr<ChaosEngine> chaos, std::shared_ptr<MockState> state,
                                            std::shared_ptr<BodyBudget> bodies,
                                            std::shared_ptr<RouteScriptLane> scripts,
                                            std::shared_ptr<Runtime> runtime, MockServerConfig config,
                                            std::vector<MockRoute> routes);

std::string mock_server_id(const MockServer& server);
MockServerConfig mock_server_config(const MockServer& server);
//! Replaces the settings in memory; checks nothing, saves nothing.
void set_mock_server_config(MockServer& server, MockServerConfig config);
//! The port the listener is bound to, or none while the server is stopped.
std::optional<std::uint16_t> mock_bound_port(const MockServer& server);
//! The status: the effective port (bound, else configured) in `config` and `base_url`.
MockServerStatus mock_server_status(const MockServer& server);
//! The stored routes, `hits` as stored (0).
std::vector<MockRoute> mock_routes(const MockServer& server);
//! The stored routes, each `hits` the count of its id since the last start.
std::vector<MockRoute> mock_routes_with_hits(const MockServer& server);
//! The served routes' shared list, as a request takes it.
std::shared_ptr<const MockServedRoutes> mock_served_routes(const MockServer& server);

//! Normalises, checks and installs a new route list: more than kMaxMockRoutes is
//! InvalidConfig "A mock server can have at most 5000 routes"; each route is normalised
//! (normalize_mock_route), gets an "rt-" id when it has none and `hits` 0, and is
//! compiled. The first failure is returned and nothing changes. Hit counts stay.
Status replace_mock_routes(MockServer& server, std::vector<MockRoute> routes);

}  // namespace corvanite
