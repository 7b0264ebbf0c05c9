#pragma once
// The event sink a data-run bench hands to `start_data_run`: it wakes the bench when the
// run's `finished` event arrives.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/runner/data_driven/data_run_event.h"

namespace corvanite::bench {

struct FinishWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  DataRunEventSink sink() {
    return [this](std::string text) {
      if (text.starts_with("{\"type\":\"finished\"")) {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
      }
      return true;
    };
  }
  //! False when the run has not finished within `limit`.
  bool wait(std::chrono::minutes limit) {
    std::unique_lock lock(mutex);
    return done.wait_for(lock, limit, [this] { return finished; });
  }
};

}  // namespace corvanite::bench
