/*
 * Keeps the ordered list of mock servers under a reader-writer lock, and each server's settings
 * and port under a mutex of its own. Lookups take a snapshot of the handles first and then
 * question each server, so the list's lock is not held during the search. The shared handles keep
 * a server alive for a caller even after it is removed from the list.
 */
#include "core/mock_chaos/mock_registry.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace corvanite {

MockServerConfig MockServer::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void MockServer::set_config(MockServerConfig config) {
  std::lock_guard lock(mutex_);
  config_ = std::move(config);
}

std::optional<std::uint16_t> MockServer::bound_port() const {
  std::lock_guard lock(mutex_);
  return bound_port_;
}

void MockServer::set_bound_port(std::optional<std::uint16_t> port) {
  std::lock_guard lock(mutex_);
  bound_port_ = port;
}

void MockRegistry::add(std::shared_ptr<MockServer> server) {
  std::unique_lock lock(mutex_);
  servers_.push_back(std::move(server));
}

bool MockRegistry::remove(std::string_view id) {
  std::vector<std::shared_ptr<MockServer>> removed;  // released after the lock
  std::unique_lock lock(mutex_);
  // The stable form keeps the remaining servers in their order. The test takes each server's mutex
  // while the list's lock is held, so code holding a server's mutex must not go on to lock the
  // list.
  const auto kept = std::stable_partition(servers_.begin(), servers_.end(),
                                          [id](const auto& server) { return server->config().id != id; });
  removed.assign(std::make_move_iterator(kept), std::make_move_iterator(servers_.end()));
  // The moved-out handles left behind are null and must go before the lock is released, or a
  // snapshot could hand them out.
  servers_.erase(kept, servers_.end());
  return !removed.empty();
}

std::vector<std::shared_ptr<MockServer>> MockRegistry::snapshot() const {
  std::shared_lock lock(mutex_);
  return servers_;
}

std::vector<std::shared_ptr<MockServer>> mock_servers(const MockRegistry& registry) { return registry.snapshot(); }

std::optional<std::uint16_t> mock_bound_port(const MockServer& server) { return server.bound_port(); }

MockServerConfig mock_server_config(const MockServer& server) { return server.config(); }

Result<std::shared_ptr<MockServer>> find_mock_server(const MockRegistry& registry, std::string_view id) {
  for (auto& server : registry.snapshot()) {
    if (server->config().id == id) return server;
  }
  return make_error(CoreErrorKind::NotFound,
                    fmt::format("Mock server '{}' does not exist (it may have been deleted)", id));
}

std::vector<std::uint16_t> running_mock_ports(const MockRegistry& registry) {
  std::vector<std::uint16_t> ports;
  // Ports are read one server after another, so the result is not one instant's picture: a server
  // may start or stop meanwhile.
  for (const auto& server : registry.snapshot()) {
    if (auto port = mock_bound_port(*server)) ports.push_back(*port);
  }
  return ports;
}

}  // namespace corvanite
