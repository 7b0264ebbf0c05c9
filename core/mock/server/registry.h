#pragma once
// The engine's mock servers: an ordered list of shared servers (load order, then creation
// order) behind a reader-writer lock, loaded once from `mock.servers` on first use, a
// lock that keeps whole saves in order, and the handles every server shares: the chaos
// engine (its policy, the call log and the Mock & Chaos feed), the shared mock state,
// the byte budget of bodies being read, the lane route scripts run on (its runs stopped
// as the runtime shuts down), and the engine's registry of local servers, in
// which each mock server's listener is a slot under the server's id, so that stopping
// the engine stops them all.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/mock/server/mock_server.h"
#include "core/runtime/shutdown_stops.h"
#include "core/servers/limits/connection_limiter.h"
#include "core/storage/storage.h"

namespace corvanite {

class LocalServerRegistry;

struct MockRegistry : std::enable_shared_from_this<MockRegistry> {
  MockRegistry(Storage storage, std::shared_ptr<Runtime> runtime, std::shared_ptr<ChaosEngine> chaos,
               std::shared_ptr<MockState> state, std::shared_ptr<LocalServerRegistry> slots,
               std::uint16_t first_port);
  MockRegistry(const MockRegistry&) = delete;
  MockRegistry& operator=(const MockRegistry&) = delete;

  const Storage storage;
  const std::shared_ptr<Runtime> runtime;
  const std::shared_ptr<ChaosEngine> chaos;
  const std::shared_ptr<MockState> state;
  const std::shared_ptr<BodyBudget> bodies;
  const std::shared_ptr<RouteScriptLane> scripts;
  const std::shared_ptr<LocalServerRegistry> slots;
  //! Where the automatic port choice begins; 0: a server created without a port gets
  //! one the system picks (tests run side by side).
  const std::uint16_t first_port;

  std::once_flag load_once;
  std::atomic<bool> loaded{false};

  mutable std::shared_mutex list_mutex;
  std::vector<std::shared_ptr<MockServer>> servers;
  //! Entries of `mock.servers` that could not be read, with their place in it, written
  //! back there at every save.
  std::vector<std::pair<std::size_t, std::string>> unreadable;

  //! Held by a whole save, from the snapshot to the write.
  std::mutex save_mutex;

  //! The connection limits of the slots made from now on (tests shorten the deadlines).
  mutable std::mutex limits_mutex;
  ServerLimits limits;

  //! Stops the route scripts' runs as the runtime's shutdown begins.
  ShutdownStop scripts_stop;
};

std::shared_ptr<MockRegistry> new_mock_registry(Storage storage, std::shared_ptr<Runtime> runtime,
                                                std::shared_ptr<ChaosEngine> chaos, std::shared_ptr<MockState> state,
                                                std::shared_ptr<LocalServerRegistry> slots, std::uint16_t first_port);

//! Runs the one load of `mock.servers` (callers that arrive meanwhile wait): each entry
//! that reads becomes a stopped server; an absent key gives no servers. Blocks on the
//! database the first time: call it where blocking is allowed.
void ensure_mock_servers_loaded(MockRegistry& registry);
bool mock_servers_loaded(const MockRegistry& registry);

//! A snapshot of every server, in order (loading first).
std::vector<std::shared_ptr<MockServer>> mock_servers(MockRegistry& registry);
std::vector<MockServerStatus> mock_server_statuses(MockRegistry& registry);

//! The first server whose id is exactly `id`; NotFound "Mock server '<id>' does not
//! exist (it may have been deleted)" when none is.
Result<std::shared_ptr<MockServer>> find_mock_server(MockRegistry& registry, std::string_view id);

//! The bound ports of the servers that listen now, in order. Never loads: before the
//! load no server can be listening.
std::vector<std::uint16_t> running_mock_ports(const MockRegistry& registry);

//! A new stopped server on the registry's shared handles, not yet in the list.
std::shared_ptr<MockServer> make_mock_server(MockRegistry& registry, MockServerConfig config,
                                             std::vector<MockRoute> routes);
//! Appends the server to the list (after the one-time load) and its listener to the
//! local servers.
void add_mock_server(MockRegistry& registry, std::shared_ptr<MockServer> server);
//! Takes every server with this id out of the list (and its listener out of the local
//! servers); false when none had it. Stop it first.
bool remove_mock_server(MockRegistry& registry, std::string_view id);
//! Takes the server's listener out of the local servers (stopping it).
void remove_mock_server_listener(MockRegistry& registry, const MockServer& server);

//! Writes every server's settings and routes, in order, to `mock.servers` (unreadable
//! entries kept in their places). Blocks on the database.
Status save_mock_servers(MockRegistry& registry);
//! Writes the list without the servers of this id and, once it is written, takes them out
//! of the list: both under the save lock, so that no save in between writes them back. A
//! write that fails leaves the list, the servers and their listeners as they were; one
//! that succeeds leaves their listeners (remove_mock_server_listener, once stopped).
//! Blocks on the database.
Status save_mock_servers_without(MockRegistry& registry, std::string_view id);

//! Puts `routes` (and `config`, when given) in the server's place (replace_mock_routes) and
//! writes every server; when the write fails the server goes back to its earlier routes
//! and settings, so what it answers with is always what is stored. Call under the
//! server's edit lock.
//! (Every change of a server's settings or routes runs under that lock, from the change to
//! its undo, so that a refused change never puts back over another's undo what the other
//! had not stored.)
Status replace_mock_routes_and_save(MockRegistry& registry, MockServer& server, std::vector<MockRoute> routes,
                                    std::optional<MockServerConfig> config = std::nullopt);

//! Changes the server's settings by `change` and writes every server, under the server's
//! edit lock (taken here); when the write fails the server goes back to its earlier
//! settings. Blocks on the database.
Status change_mock_server_config_and_save(MockRegistry& registry, MockServer& server,
                                          const std::function<void(MockServerConfig&)>& change);

}  // namespace corvanite
