#include "core/proxy/stop_signal.h"

namespace corvanite {

void ProxyStopSignal::Registration::reset() {
  if (!signal_) return;
  // The registration may hold the signal's last reference: it goes only after the lock
  // is released.
  const std::shared_ptr<ProxyStopSignal> signal = std::move(signal_);
  std::lock_guard lock(signal->mutex_);
  signal->callbacks_.erase(id_);
}

ProxyStopSignal::Registration ProxyStopSignal::on_raise(std::function<void()> on_stop) {
  std::lock_guard lock(mutex_);
  if (raised_) {
    on_stop();
    return {};
  }
  const std::uint64_t id = next_id_++;
  callbacks_.emplace(id, std::move(on_stop));
  return Registration(shared_from_this(), id);
}

void ProxyStopSignal::raise() {
  std::lock_guard lock(mutex_);
  if (raised_) return;
  raised_ = true;
  for (auto& [id, callback] : callbacks_) callback();
  callbacks_.clear();
}

bool ProxyStopSignal::is_raised() const {
  std::lock_guard lock(mutex_);
  return raised_;
}

}  // namespace corvanite
