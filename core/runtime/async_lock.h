#pragma once
// A lock that coroutines wait for without holding a thread: held across waits (a
// listener's start binds and its stop joins the accept task under it), handed to the
// waiters one at a time in the order they came. Each waiter resumes on its own executor.

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace corvanite {

class AsyncLock {
 public:
  //! Releases the lock when it goes; empty once moved from.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release();

   private:
    AsyncLock* lock_ = nullptr;
  };

  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  //! Resumes once the caller holds the lock. The wait cannot be cancelled.
  boost::asio::awaitable<Guard> lock();

 private:
  void unlock();

  std::mutex mutex_;
  bool held_ = false;
  //! Each resumes one waiter on its executor, which then holds the lock.
  std::deque<std::move_only_function<void()>> waiters_;
};

}  // namespace corvanite
