/*
 * Keeps the slots in a vector searched by id, with one mutex guarding the vector alone. Slots are
 * stopped after it is released, since a stop may wait and would hold up every lookup. `stop_all`
 * works on a copied list, so a server added meanwhile is missed.
 */
#include "core/servers/local_server_registry.h"

#include <algorithm>
#include <thread>

#include "core/servers/local_server.h"

namespace corvanite {

void LocalServerRegistry::add(std::shared_ptr<LocalServer> server) {
  std::shared_ptr<LocalServer> replaced;
  {
    std::lock_guard lock(mutex_);
    auto same = std::find_if(servers_.begin(), servers_.end(), [&](const auto& s) { return s->id() == server->id(); });
    if (same != servers_.end()) {
      // The newcomer takes the old slot's position in the list.
      replaced = std::exchange(*same, std::move(server));
    } else {
      servers_.push_back(std::move(server));
    }
  }
  if (replaced) replaced->stop();
}

std::shared_ptr<LocalServer> LocalServerRegistry::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const auto& server : servers_) {
    if (server->id() == id) return server;
  }
  return nullptr;
}

std::vector<std::shared_ptr<LocalServer>> LocalServerRegistry::list() const {
  std::lock_guard lock(mutex_);
  return servers_;
}

bool LocalServerRegistry::remove(std::string_view id) {
  std::shared_ptr<LocalServer> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(servers_.begin(), servers_.end(), [&](const auto& s) { return s->id() == id; });
    if (it == servers_.end()) return false;
    // Keeps the slot alive past the erase for the unlocked stop.
    removed = std::move(*it);
    servers_.erase(it);
  }
  removed->stop();
  return true;
}

bool LocalServerRegistry::stop_all(std::chrono::milliseconds wait) {
  const auto servers = list();
  // Each stop shuts its sockets down and cancels its tasks at once; the waits then
  // overlap, so the whole takes as long as the slowest server.
  for (const auto& server : servers) server->stop(std::chrono::milliseconds(0));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool all_ended = true;
  for (const auto& server : servers) {
    // All waits share one deadline: of 1000 ms, if the first server takes 700, the second gets
    // about 300.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The wait stands left of `&&` so that later servers are still waited for after one times out.
    all_ended = server->wait_stopped(std::max(left, std::chrono::milliseconds(0))) && all_ended;
  }
  return all_ended;
}

}  // namespace corvanite
