#include "core/servers/limits/connection_limiter.h"

#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace corvanite {

std::size_t descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t reserved_descriptors() { return std::max<std::size_t>(128, descriptor_limit() / 4); }

ConnectionLimiter::Ticket::~Ticket() {
  std::lock_guard lock(owner_->mutex_);
  owner_->entries_.erase(entry_);
}

void ConnectionLimiter::Ticket::set_waiting(bool waiting) { entry_->waiting.store(waiting); }

std::unique_ptr<ConnectionLimiter::Ticket> ConnectionLimiter::admit(int fd, std::function<void()> close) {
  // Descriptors are handed out lowest first, so the number of the new one tells how
  // close the process is to its limit.
  const std::size_t limit = descriptor_limit();
  const std::size_t reserve = reserved_descriptors();
  if (fd < 0 || static_cast<std::size_t>(fd) + reserve >= limit) return nullptr;
  std::function<void()> evict;
  std::unique_ptr<Ticket> ticket;
  {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= max_connections_) {
      auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Ticket::Entry& e) { return e.waiting.load(); });
      if (oldest == entries_.end()) return nullptr;
      // It leaves the waiting set now; its ticket goes when its connection has ended.
      oldest->waiting = false;
      evict = oldest->close;
    }
    entries_.emplace_back(std::move(close), true);
    ticket.reset(new Ticket(shared_from_this(), std::prev(entries_.end())));
  }
  if (evict) evict();
  return ticket;
}

std::size_t ConnectionLimiter::open_connections() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace corvanite

namespace corvanite {

void ConnectionLimiter::close_all() {
  std::vector<std::function<void()>> closes;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
      entry.waiting = false;
      closes.push_back(entry.close);
    }
  }
  for (auto& close : closes) close();
}

}  // namespace corvanite
