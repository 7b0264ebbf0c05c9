#pragma once
// A database lane kept busy by one job until the test lets it go: the jobs posted meanwhile
// queue behind it and then run as one batch (one commit), as recordings do behind a slow one.

#include <chrono>
#include <future>

#include "core/storage/db_lane.h"

namespace corvanite::testing {

class BusyLane {
 public:
  //! Posts the job that holds `lane` and waits (at most 10 s) until it runs.
  explicit BusyLane(DbLane& lane) {
    std::promise<void> running;
    auto started = running.get_future();
    lane.post([running = std::move(running), released = release_.get_future().share()]() mutable {
      running.set_value();
      (void)released.wait_for(std::chrono::seconds(10));
    });
    busy_ = started.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  ~BusyLane() { release(); }
  BusyLane(const BusyLane&) = delete;
  BusyLane& operator=(const BusyLane&) = delete;

  //! Whether the holding job runs (the lane is busy until release).
  bool busy() const noexcept { return busy_; }
  //! Lets the holding job end: the jobs queued behind it run.
  void release() {
    if (released_) return;
    released_ = true;
    release_.set_value();
  }

 private:
  std::promise<void> release_;
  bool busy_ = false;
  bool released_ = false;
};

}  // namespace corvanite::testing
