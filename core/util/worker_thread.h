#pragma once
// One thread that works for one owner: started by the owner's first hand-over, told to
// stop and joined when the owner goes. The owner's state that the thread works on is
// guarded by the worker's mutex: the owner changes it through `hand_over`, which wakes the
// thread, and the thread's body waits for it through `wait` or `wait_until`, which also
// end at the stop. What the body does with work still waiting at the stop (runs it or
// drops it) is the owner's rule, written in its body.
//
// The body names the owner's members, so the owner stops the worker first thing in its
// destructor (and declares it last, so that it goes first anyway).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace corvanite {

class WorkerThread {
 public:
  using Lock = std::unique_lock<std::mutex>;

  //! `body` runs once on the thread, from its start until it returns (it returns once a
  //! wait has told it of the stop); it takes the lock itself (`lock()`).
  explicit WorkerThread(std::function<void()> body) : body_(std::move(body)) {}
  ~WorkerThread() { stop(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  //! Under the lock, starts the thread unless it has started, then runs `change` (which
  //! updates the owner's state) and wakes the thread. Neither runs once the worker is
  //! stopping, nor when no thread could be made (only the first hand-over tries): false
  //! then, and the caller keeps its work.
  template <class Change>
  bool hand_over(Change&& change) {
    {
      Lock lock(mutex_);
      if (stopping_ || !start_locked()) return false;
      std::forward<Change>(change)();
    }
    wake_.notify_all();
    return true;
  }

  //! The worker's lock, for the body and for the owner's reads of the shared state.
  Lock lock() const { return Lock(mutex_); }

  //! On the thread, under `lock`: waits until `ready()` or the stop; false once stopping
  //! (whatever `ready()` says).
  template <class Ready>
  bool wait(Lock& lock, Ready&& ready) {
    wake_.wait(lock, [&] { return stopping_ || ready(); });
    return !stopping_;
  }
  //! On the thread, under `lock`: waits until `deadline` or the stop; false once stopping.
  bool wait_until(Lock& lock, std::chrono::steady_clock::time_point deadline) {
    wake_.wait_until(lock, deadline, [&] { return stopping_; });
    return !stopping_;
  }

  //! Refuses hand-overs from now on, wakes the thread and waits for its body to return
  //! (not when called on the thread itself); idempotent.
  void stop();

  //! Whether the thread has been started.
  bool started() const {
    Lock lock(mutex_);
    return thread_.joinable();
  }

 private:
  //! Under the lock: true when the thread runs (started now or before).
  bool start_locked();

  std::function<void()> body_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  //!< guarded by mutex_
  bool tried_ = false;     //!< guarded by mutex_: a start was tried
  std::thread thread_;     //!< made under mutex_, never again once stopping_
};

}  // namespace corvanite
