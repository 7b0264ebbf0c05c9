#include "core/util/worker_thread.h"

#include <system_error>

namespace corvanite {

bool WorkerThread::start_locked() {
  if (!shared_->tried_) {
    shared_->tried_ = true;
    try {
      shared_->threads_.reserve(shared_->count_);
      while (shared_->threads_.size() < shared_->count_) {
        shared_->threads_.emplace_back([shared = shared_] { shared->body_(*shared); });
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the ones made share the work; with none, every
      // hand-over is refused, and callers keep their work.
    }
  }
  return !shared_->threads_.empty();
}

void WorkerThread::stop() {
  std::vector<std::thread> threads;
  {
    Lock lock(shared_->mutex_);
    shared_->stopping_ = true;
    threads = std::move(shared_->threads_);
    shared_->threads_.clear();
  }
  wake();
  for (std::thread& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the body returns on its own once this call is over
    } else {
      thread.join();
    }
  }
}

}  // namespace corvanite
