#include "core/runtime/async_lock.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace asio = boost::asio;

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::exchange(other.lock_, nullptr);
  }
  return *this;
}

void AsyncLock::Guard::release() {
  if (auto* lock = std::exchange(lock_, nullptr)) lock->unlock();
}

asio::awaitable<AsyncLock::Guard> AsyncLock::lock() {
  auto initiate = [this](auto handler) {
    std::unique_lock lock(mutex_);
    if (!held_) {
      held_ = true;
      lock.unlock();
      // Resumed through its executor, never inline inside the caller's own step.
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
      return;
    }
    auto resume = asio::make_work_guard(asio::get_associated_executor(handler));
    waiters_.push_back([handler = std::move(handler), resume = std::move(resume)]() mutable {
      auto executor = resume.get_executor();
      asio::post(executor, std::move(handler));
    });
  };
  // A named operation: GCC 12 and closures with captures inside a co_await expression.
  auto waiting = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiate), asio::use_awaitable);
  co_await std::move(waiting);
  co_return Guard(this);
}

void AsyncLock::unlock() {
  std::move_only_function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes straight to the next waiter: it stays held.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next();
}

}  // namespace corvanite
