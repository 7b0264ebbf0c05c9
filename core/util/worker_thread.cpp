#include "core/util/worker_thread.h"

#include <system_error>

namespace corvanite {

bool WorkerThread::start_locked() {
  if (!shared_->tried_) {
    shared_->tried_ = true;
    try {
      shared_->thread_ = std::thread([shared = shared_] { shared->body_(*shared); });
    } catch (const std::system_error&) {
      // No thread to be had: every hand-over is refused, and callers keep their work.
    }
  }
  return shared_->thread_.joinable();
}

void WorkerThread::stop() {
  std::thread thread;
  {
    Lock lock(shared_->mutex_);
    shared_->stopping_ = true;
    thread = std::move(shared_->thread_);
  }
  wake();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // the body returns on its own once this call is over
    return;
  }
  thread.join();
}

}  // namespace corvanite
