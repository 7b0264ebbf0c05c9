#pragma once
// Letting go of large things on a thread of their own: handing back tens of megabytes to
// the system (unmapping their pages) takes milliseconds that the caller need not wait for.

#include <memory>
#include <vector>

#include "core/util/worker_thread.h"

namespace corvanite {

//! Holds what it is given until its thread drops it: the last owner's destructor runs
//! there. The thread starts with the first hand-over; with no thread to be had, what is
//! handed over is dropped at once on the caller's thread. Destruction drops whatever is
//! still waiting and waits for the thread.
class DeferredRelease {
 public:
  DeferredRelease() = default;
  ~DeferredRelease();
  DeferredRelease(const DeferredRelease&) = delete;
  DeferredRelease& operator=(const DeferredRelease&) = delete;

  //! Takes `held` (empty ones are skipped) to be dropped soon on the thread.
  void release(std::vector<std::shared_ptr<const void>> held);

 private:
  void run();

  std::vector<std::shared_ptr<const void>> waiting_;  //!< guarded by the worker's lock
  WorkerThread worker_{[this] { run(); }};
};

}  // namespace corvanite
