/*
 * Stops a run by setting an atomic flag and then, once per cancel, waking the coroutines and
 * callbacks registered under mutex_. A wait() or watch() that comes after the wake finds woken_
 * set and ends or calls back at once, so neither depends on the order of the calls.
 * RunningDataRuns maps run ids to these cancels so that another thread can reach one by id.
 */
#include "core/runner/data_driven/data_run_cancel.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvanite {

namespace asio = boost::asio;

struct DataRunCancel::Waiter {
  // Room for one message lets try_send keep a wake that arrives after the waiter is listed but
  // before it starts to receive.
  explicit Waiter(const asio::any_io_executor& executor) : wake(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
};

void DataRunCancel::request() {
  flag_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (woken_) return;
  woken_ = true;
  for (const auto& waiter : waiters_) (void)waiter->wake.try_send(boost::system::error_code{});
  // The callbacks run with mutex_ held, so a callback must not release its own watch handle or
  // call wait() or watch() here: the mutex is not recursive.
  for (const auto& woken : watchers_) woken();
}

std::shared_ptr<void> DataRunCancel::watch(std::function<void()> woken) {
  std::unique_lock lock(mutex_);
  if (woken_) {
    lock.unlock();
    woken();
    return nullptr;
  }
  // The iterator stays valid while other entries come and go, which is why this is a list. The
  // handle holds a null pointer yet still runs its deleter, so it compares equal to nullptr even
  // while it is registered.
  auto place = watchers_.insert(watchers_.end(), std::move(woken));
  // Taken off the list when the handle goes (the cancel outlives it: the run holds both).
  return std::shared_ptr<void>(nullptr, [this, place](void*) {
    std::lock_guard leave(mutex_);
    watchers_.erase(place);
  });
}

asio::awaitable<void> DataRunCancel::wait() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  std::list<std::shared_ptr<Waiter>>::iterator place;
  {
    std::lock_guard lock(mutex_);
    if (woken_) co_return;
    place = waiters_.insert(waiters_.end(), waiter);
  }
  // Taken off the list however the wait ends, a cancel of it included.
  struct Leave {
    DataRunCancel* self;
    std::list<std::shared_ptr<Waiter>>::iterator place;
    ~Leave() {
      std::lock_guard lock(self->mutex_);
      self->waiters_.erase(place);
    }
  } leave{this, place};
  auto woke = waiter->wake.async_receive(asio::as_tuple(asio::use_awaitable));
  (void)co_await std::move(woke);
}

void RunningDataRuns::add(const std::string& run_id, std::shared_ptr<DataRunCancel> cancel) {
  std::lock_guard lock(mutex_);
  runs_.insert_or_assign(run_id, std::move(cancel));
}

void RunningDataRuns::remove(std::string_view run_id) {
  std::lock_guard lock(mutex_);
  if (auto found = runs_.find(run_id); found != runs_.end()) runs_.erase(found);
}

bool RunningDataRuns::cancel(std::string_view run_id) {
  std::shared_ptr<DataRunCancel> cancel;
  {
    std::lock_guard lock(mutex_);
    auto found = runs_.find(run_id);
    if (found == runs_.end()) return false;
    cancel = found->second;
  }
  // Runs after the registry lock is released, so slow callbacks do not block add() or remove().
  // The copied pointer keeps the cancel alive if the run is removed meanwhile.
  cancel->request();
  return true;
}

std::vector<std::shared_ptr<DataRunCancel>> RunningDataRuns::all() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<DataRunCancel>> out;
  out.reserve(runs_.size());
  for (const auto& [id, cancel] : runs_) out.push_back(cancel);
  return out;
}

}  // namespace corvanite
