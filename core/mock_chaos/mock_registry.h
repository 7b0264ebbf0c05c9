#pragma once
// The engine's mock servers: an ordered list of shared handles, each a server's settings
// and, while it listens, its bound port. The servers' owner (start, stop, routes) sets the
// port when a listener is bound and clears it when the listener closes; everything else
// reads snapshots: the send road asks which loopback ports are mock servers, the chaos
// probe finds a server by id and asks for its port.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/mock_chaos/mock_server_records.h"

namespace corvanite {

class MockServer {
 public:
  explicit MockServer(MockServerConfig config) : config_(std::move(config)) {}
  MockServer(const MockServer&) = delete;
  MockServer& operator=(const MockServer&) = delete;

  //! A copy of the settings, taken under the server's lock.
  MockServerConfig config() const;
  void set_config(MockServerConfig config);
  //! The port the listener is bound to, or none while the server is stopped.
  std::optional<std::uint16_t> bound_port() const;
  //! Set by the listener's owner: the port after a bind, none after the close.
  void set_bound_port(std::optional<std::uint16_t> port);

 private:
  mutable std::mutex mutex_;
  MockServerConfig config_;
  std::optional<std::uint16_t> bound_port_;
};

class MockRegistry {
 public:
  //! Appends a server at the end of the list.
  void add(std::shared_ptr<MockServer> server);
  //! Removes every server with this id; false when none had it.
  bool remove(std::string_view id);
  //! Every server, in the list's order.
  std::vector<std::shared_ptr<MockServer>> snapshot() const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::shared_ptr<MockServer>> servers_;
};

//! A snapshot of every configured server, in the registry's order.
std::vector<std::shared_ptr<MockServer>> mock_servers(const MockRegistry& registry);

//! The bound port while the server listens, else none (read under the server's lock).
std::optional<std::uint16_t> mock_bound_port(const MockServer& server);

MockServerConfig mock_server_config(const MockServer& server);

//! The first server in registry order whose id is exactly `id`; NotFound "Mock server
//! '<id>' does not exist (it may have been deleted)" when none is.
Result<std::shared_ptr<MockServer>> find_mock_server(const MockRegistry& registry, std::string_view id);

//! The bound ports of the servers that listen now, in registry order.
std::vector<std::uint16_t> running_mock_ports(const MockRegistry& registry);

}  // namespace corvanite
