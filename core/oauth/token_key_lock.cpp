#include "core/oauth/token_key_lock.h"

#include <deque>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace {

//! A queued task. The hand-over is one buffered message on its channel, so that it
//! arrives whether or not the task has begun to wait for it.
struct Waiter {
  explicit Waiter(const boost::asio::any_io_executor& executor) : wake(executor, 1) {}
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
  bool granted = false;  //!< guarded by the registry mutex
};

}  // namespace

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

void wake(const std::shared_ptr<Waiter>& waiter) { (void)waiter->wake.try_send(boost::system::error_code{}); }

}  // namespace

TokenKeyGuard::TokenKeyGuard(std::string key, std::shared_ptr<TokenKeyLockEntry> entry)
    : key_(std::move(key)), entry_(std::move(entry)) {}

TokenKeyGuard& TokenKeyGuard::operator=(TokenKeyGuard&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::move(other.key_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

TokenKeyGuard::~TokenKeyGuard() { release(); }

void TokenKeyGuard::release() {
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

namespace {

boost::asio::awaitable<Result<TokenKeyGuard>> acquire(std::string key) {
  const auto executor = co_await boost::asio::this_coro::executor;
  Registry& r = registry();
  auto waiter = std::make_shared<Waiter>(executor);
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
    entry->waiters.push_back(waiter);
  }
  auto wait = waiter->wake.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)co_await std::move(wait);
  {
    std::lock_guard lock(r.mutex);
    if (waiter->granted) co_return TokenKeyGuard(std::move(key), std::move(entry));
    // Woken by the caller's cancellation before the lock came: leave the queue.
    std::erase(entry->waiters, waiter);
  }
  co_return make_error(CoreErrorKind::Cancelled, "The wait for the OAuth 2.0 token was cancelled");
}

}  // namespace

boost::asio::awaitable<Result<TokenKeyGuard>> lock_token_key(std::string key) {
  // Cancellation is read from the wait's outcome, never thrown: a throw would leave this
  // task queued as a waiter that can never take the lock it is handed. The caller's own
  // setting is restored before it resumes.
  const bool throws = co_await boost::asio::this_coro::throw_if_cancelled();
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  auto acquiring = acquire(std::move(key));
  auto result = co_await std::move(acquiring);
  co_await boost::asio::this_coro::throw_if_cancelled(throws);
  co_return result;
}

}  // namespace corvanite
