#include "core/proxy/stop_signal.h"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace asio = boost::asio;

//! One waiting task's timer, which never expires by itself: raising the signal cancels
//! it on the task's own strand.
struct ProxyStopSignal::Waiter {
  explicit Waiter(const asio::any_io_executor& executor) : timer(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer timer;
};

void ProxyStopSignal::raise() {
  std::list<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    if (raised_) return;
    raised_ = true;
    woken.swap(waiters_);
  }
  for (auto& waiter : woken) {
    auto executor = waiter->timer.get_executor();
    asio::post(executor, [waiter] { waiter->timer.cancel(); });
  }
}

bool ProxyStopSignal::is_raised() const {
  std::lock_guard lock(mutex_);
  return raised_;
}

asio::awaitable<void> ProxyStopSignal::raised() {
  // A cancelled wait ends below as an aborted one, so that the waiter always leaves the list.
  co_await asio::this_coro::throw_if_cancelled(false);
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    if (raised_) co_return;
    waiters_.push_back(waiter);
  }
  // The cancel a raise posts runs on this strand after this step, so it finds the wait
  // begun here.
  (void)co_await waiter->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  std::lock_guard lock(mutex_);
  waiters_.remove(waiter);
}

}  // namespace corvanite
