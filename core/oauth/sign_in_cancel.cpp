/*
 * Keeps a locked table of wakers by id, from which each Watch removes its own entry when it is
 * dropped or assigned over; ids start at 1, so 0 marks a Watch that holds nothing.
 */
#include "core/oauth/sign_in_cancel.h"

#include <utility>
#include <vector>

namespace corvanite {

OAuthSignInCancel::Watch::Watch(Watch&& other) noexcept
    : signal_(std::move(other.signal_)), id_(std::exchange(other.id_, 0)) {}

OAuthSignInCancel::Watch& OAuthSignInCancel::Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    // The old registration goes first, which is how assigning an empty Watch ends a watch.
    if (auto signal = signal_.lock(); signal && id_ != 0) signal->forget(id_);
    signal_ = std::move(other.signal_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

OAuthSignInCancel::Watch::~Watch() {
  if (auto signal = signal_.lock(); signal && id_ != 0) signal->forget(id_);
}

OAuthSignInCancel::Watch OAuthSignInCancel::watch(Waker waker) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  wakers_.emplace(id, std::move(waker));
  return Watch(weak_from_this(), id);
}

void OAuthSignInCancel::fire() {
  std::vector<Waker> current;
  {
    std::lock_guard lock(mutex_);
    // Wakers are copied, so one may still run after its watch was dropped; it must own what it
    // captures.
    for (auto& [id, waker] : wakers_) current.push_back(waker);
  }
  // Called outside the lock: a waker may end its watch right away.
  for (auto& waker : current) waker();
}

std::size_t OAuthSignInCancel::watchers() const {
  std::lock_guard lock(mutex_);
  return wakers_.size();
}

void OAuthSignInCancel::forget(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  wakers_.erase(id);
}

}  // namespace corvanite
