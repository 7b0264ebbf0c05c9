/*
 * Lets one coroutine at a time hold the lock of a key, while others wait in arrival order without
 * blocking a thread. lock_token_key takes a free key at once or queues a Waiter and sleeps on its
 * timer; releasing the guard wakes the oldest waiter or drops the entry. One registry mutex guards
 * the map, the held flags, the queues and the grants, and it is not held across a suspension.
 */
#include "core/auth/oauth/token_key_lock.h"

#include <deque>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace {

//! A queued task: its timer is cancelled on its own executor to wake it.
struct Waiter {
  std::shared_ptr<boost::asio::steady_timer> timer;
  bool granted = false;  //!< guarded by the registry mutex
};

}  // namespace

// Outside the mutex, an entry is in the map only while its lock is held, so waiters always queue
// behind a holder.
struct TokenKeyLockEntry {
  bool held = false;
  std::deque<std::shared_ptr<Waiter>> waiters;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<TokenKeyLockEntry>> entries;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// A timer must not be used from two threads at once, so the cancel is posted to its executor. The
// captured pointer keeps the timer alive until then, and post does not run the handler inline, so
// it never runs inside release's locked section.
void wake(const std::shared_ptr<Waiter>& waiter) {
  auto timer = waiter->timer;
  boost::asio::post(timer->get_executor(), [timer] { timer->cancel(); });
}

}  // namespace

TokenKeyGuard::TokenKeyGuard(std::string key, std::shared_ptr<TokenKeyLockEntry> entry)
    : key_(std::move(key)), entry_(std::move(entry)) {}

TokenKeyGuard& TokenKeyGuard::operator=(TokenKeyGuard&& other) noexcept {
  if (this != &other) {
    // The old lock goes first, since release needs the old key_ to erase the right map entry.
    release();
    key_ = std::move(other.key_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

TokenKeyGuard::~TokenKeyGuard() { release(); }

void TokenKeyGuard::release() {
  // A moved-from or already released guard has no entry, so releasing it again does nothing.
  if (!entry_) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!entry_->waiters.empty()) {
    // Ownership passes straight to the next waiter: the lock is never free in between.
    auto next = std::move(entry_->waiters.front());
    entry_->waiters.pop_front();
    next->granted = true;
    wake(next);
  } else {
    entry_->held = false;
    r.entries.erase(key_);
  }
  entry_.reset();
}

boost::asio::awaitable<Result<TokenKeyGuard>> lock_token_key(std::string key) {
  const auto executor = co_await boost::asio::this_coro::executor;
  Registry& r = registry();
  auto waiter = std::make_shared<Waiter>();
  std::shared_ptr<TokenKeyLockEntry> entry;
  {
    std::lock_guard lock(r.mutex);
    auto& slot = r.entries[key];
    if (!slot) slot = std::make_shared<TokenKeyLockEntry>();
    entry = slot;
    if (!entry->held) {
      entry->held = true;
      co_return TokenKeyGuard(std::move(key), std::move(entry));
    }
    // The expiry is the largest time point, so in practice the wait ends by a cancel, from wake or
    // from the caller.
    waiter->timer = std::make_shared<boost::asio::steady_timer>(executor, boost::asio::steady_timer::time_point::max());
    entry->waiters.push_back(waiter);
  }
  auto wait = waiter->timer->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)co_await std::move(wait);
  {
    std::lock_guard lock(r.mutex);
    // The grant is tested before anything else, even if cancellation arrived too: release has
    // already passed ownership here, and returning an error would leave the key held with no guard
    // to free it.
    if (waiter->granted) co_return TokenKeyGuard(std::move(key), std::move(entry));
    // Woken by the caller's cancellation before the lock came: leave the queue.
    std::erase(entry->waiters, waiter);
  }
  co_return make_error(CoreErrorKind::Cancelled, "The wait for the OAuth 2.0 token was cancelled");
}

}  // namespace corvanite
