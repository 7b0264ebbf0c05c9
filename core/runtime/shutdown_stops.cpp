/*
 * Keeps stops by id under one mutex and calls them with it released, so a stop may itself add or
 * drop registrations.
 */
#include "core/runtime/shutdown_stops.h"

#include <utility>

namespace corvanite {

ShutdownStop& ShutdownStop::operator=(ShutdownStop&& other) noexcept {
  if (this != &other) {
    // Otherwise the old stop would stay registered with no handle to remove it.
    reset();
    list_ = std::move(other.list_);
    id_ = other.id_;
  }
  return *this;
}

void ShutdownStop::reset() {
  if (auto list = std::exchange(list_, nullptr)) list->remove(id_);
}

ShutdownStop ShutdownStops::add(std::function<void()> stop) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    stop();
    return {};
  }
  const std::uint64_t id = next_id_++;
  stops_.emplace(id, std::move(stop));
  return ShutdownStop(shared_from_this(), id);
}

void ShutdownStops::stop_all() {
  std::map<std::uint64_t, std::function<void()>> stops;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the swap, so a concurrent add() is either swapped out here or
    // calls its stop itself.
    stopped_ = true;
    stops.swap(stops_);
  }
  for (auto& [id, stop] : stops) stop();
}

void ShutdownStops::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Erases nothing once stop_all() has taken the map.
  stops_.erase(id);
}

}  // namespace corvanite
