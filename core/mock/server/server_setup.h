#pragma once
// Making and reconfiguring mock servers: the wizard's draft turned into a server (its
// routes from the source, a name, a free port), the settings checks and normalisation,
// the port no other mock server holds, and the route a blank server starts with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/mock/routes/mock_route.h"
#include "core/mock/server/server_draft.h"
#include "core/models/mock_server_records.h"

namespace corvanite {

struct CollectionStore;
struct MockRegistry;

inline constexpr std::size_t kMaxMockServers = 50;
inline constexpr std::uint32_t kMaxMockServerDelayMs = 60000;

//! GET /health, "Health check": 200 with a JSON body naming the server and the time.
MockRoute new_health_check_route();

//! Name trimmed ("Mock server" when empty); InvalidConfig "Choose a port between 1 and
//! 65535" for port 0 and "The network delay can be at most 60000 ms" above it.
Result<MockServerConfig> normalize_mock_server_config(MockServerConfig config);

//! InvalidConfig "Port <p> is already used by the mock server '<name>'" when a server
//! other than `own_id` has `port` as its current port (bound, else configured).
Status check_mock_port_conflict(MockRegistry& registry, std::uint16_t port, std::string_view own_id);

//! The first port from the registry's first mock port up to 65534 that no mock server
//! and no other local server of the application holds and that binds on 127.0.0.1 now;
//! the first mock port when none does. With a first mock port of 0: a port the system
//! picks. Blocks briefly (trial binds).
std::uint16_t next_free_mock_port(MockRegistry& registry);

struct MockServerRequest {
  std::string name;
  std::optional<std::string> collection_id;
  std::uint32_t delay_ms = 0;
  std::uint16_t port = 0;
  bool listen_all = false;
  bool cors = true;
  std::vector<MockRoute> routes;
  bool start = false;
};

//! Registers, saves and (when asked) starts a new server; a failed start is its status's
//! `error`. InvalidConfig "At most 50 mock servers are supported" past that count, or the
//! settings', port's or routes' errors, with nothing registered.
boost::asio::awaitable<Result<MockServerStatus>> create_mock_server(MockRegistry& registry,
                                                                    MockServerRequest request);

//! The wizard's creation: the source's routes (each normalised; a rejected one is left
//! out with the note "<method> <path> skipped: <error>"), the name and the port. A
//! collection source reads `collections` (none: Internal).
boost::asio::awaitable<Result<MockCreateResult>> mock_create_server(MockRegistry& registry, MockServerDraft draft,
                                                                    const CollectionStore* collections = nullptr);

//! New settings for the server of `config.id` (its `autostart` kept), saved; a running
//! server whose port or interface changed is restarted there.
boost::asio::awaitable<Result<MockServerStatus>> mock_update_server(MockRegistry& registry, MockServerConfig config);

}  // namespace corvanite
