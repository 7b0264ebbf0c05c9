#include "core/util/worker_thread.h"

#include <system_error>

namespace corvanite {

bool WorkerThread::start_locked() {
  if (!tried_) {
    tried_ = true;
    try {
      thread_ = std::thread([this] { body_(); });
    } catch (const std::system_error&) {
      // No thread to be had: every hand-over is refused, and callers keep their work.
    }
  }
  return thread_.joinable();
}

void WorkerThread::stop() {
  std::thread thread;
  {
    Lock lock(mutex_);
    stopping_ = true;
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // the body returns on its own once this call is over
    return;
  }
  thread.join();
}

}  // namespace corvanite
