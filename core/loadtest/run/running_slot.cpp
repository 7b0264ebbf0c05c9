#include "core/loadtest/run/running_slot.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace asio = boost::asio;

struct LoadCancelSignal::Waiter {
  explicit Waiter(asio::any_io_executor executor) : turn(std::move(executor), 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> turn;
};

void LoadCancelSignal::notify() {
  std::shared_ptr<Waiter> woken;
  {
    std::lock_guard hold(mutex_);
    if (waiter_) woken = std::exchange(waiter_, nullptr);
    else permit_ = true;
  }
  if (woken) woken->turn.try_send(boost::system::error_code{});
}

bool LoadCancelSignal::try_take() {
  std::lock_guard hold(mutex_);
  return std::exchange(permit_, false);
}

asio::awaitable<void> LoadCancelSignal::wait() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard hold(mutex_);
    if (std::exchange(permit_, false)) co_return;
    waiter_ = waiter;
  }
  auto [ec] = co_await waiter->turn.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) {
    // Cancelled: a notification that came meanwhile stays for the next wait.
    std::lock_guard hold(mutex_);
    if (waiter_ == waiter) waiter_.reset();
    else permit_ = true;
  }
}

Status ActiveLoadTest::claim(RunningLoadTest run) {
  std::lock_guard hold(mutex_);
  if (run_) return make_error(CoreErrorKind::InvalidConfig, std::string(kLoadTestAlreadyRunning));
  run_ = std::move(run);
  return {};
}

void ActiveLoadTest::release() {
  std::lock_guard hold(mutex_);
  run_.reset();
}

bool ActiveLoadTest::cancel(std::string_view run_id) {
  std::shared_ptr<LoadCancelSignal> signal;
  {
    std::lock_guard hold(mutex_);
    if (!run_ || run_->run_id != run_id) return false;
    run_->cancelled->store(true);
    signal = run_->cancel;
  }
  // Notified after the slot's mutex is released: no two locks are ever held at once.
  signal->notify();
  return true;
}

bool ActiveLoadTest::cancel_running() {
  std::optional<std::string> id = running_id();
  return id && cancel(*id);
}

std::optional<std::string> ActiveLoadTest::running_id() const {
  std::lock_guard hold(mutex_);
  if (!run_) return std::nullopt;
  return run_->run_id;
}

}  // namespace corvanite
