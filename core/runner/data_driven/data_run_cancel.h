#pragma once
// How a data run is told to stop: a flag that the loop reads before each iteration and
// each step, and a notifier that ends the waits that can take long (the pause between
// requests, a request in flight) at once. A wake is kept: a wait that begins after the
// cancel ends at once, so no cancel is lost between a check of the flag and the wait.
// The running runs are kept by id so that `data_run_cancel` can reach them.

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace corvanite {

class DataRunCancel {
 public:
  bool requested() const noexcept { return flag_.load(std::memory_order_acquire); }
  //! Sets the flag, then wakes every waiter, those that come later included.
  void request();
  //! Completes once request() has been called; at once when it has been. Cancelling the
  //! wait (the other side of a race won) ends it too.
  boost::asio::awaitable<void> wait();
  //! While the returned handle is kept, request() calls `woken` once, on its own thread;
  //! when request() has been called already, `woken` is called here at once. For a wait
  //! that costs no task of its own (a step in flight is stopped through it).
  [[nodiscard]] std::shared_ptr<void> watch(std::function<void()> woken);

 private:
  struct Waiter;
  std::atomic<bool> flag_{false};
  std::mutex mutex_;
  bool woken_ = false;                                  //!< guarded by mutex_
  std::list<std::shared_ptr<Waiter>> waiters_;          //!< guarded by mutex_
  std::list<std::function<void()>> watchers_;           //!< guarded by mutex_
};

//! The runs whose loop goes on, by run id.
class RunningDataRuns {
 public:
  //! Registers the run, replacing a run of the same id.
  void add(const std::string& run_id, std::shared_ptr<DataRunCancel> cancel);
  void remove(std::string_view run_id);
  //! Sets the run's flag and wakes its waits; false when no run of that id goes on.
  bool cancel(std::string_view run_id);
  //! The cancels of every run that goes on (for a shutdown).
  std::vector<std::shared_ptr<DataRunCancel>> all() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<DataRunCancel>, std::less<>> runs_;
};

}  // namespace corvanite
