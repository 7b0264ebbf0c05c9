#pragma once
// One thread that works for one owner: started by the owner's first hand-over, told to
// stop and joined when the owner goes. The owner's state that the thread works on is
// guarded by the worker's mutex: the owner changes it through `hand_over`, which wakes the
// thread, and the thread's body waits for it through `wait` or `wait_until`, which also
// end at the stop. What the body does with work still waiting at the stop (runs it or
// drops it) is the owner's rule, written in its body.
//
// The body names the owner's members, so the owner stops the worker first thing in its
// destructor (and declares it last, so that it goes first anyway). An owner that may be
// let go on the worker's own thread (by one of the jobs it runs) hands the body what it
// works on instead, and the body waits through the `Shared` parts it is given: a worker
// stopped on its own thread does not wait for itself, and those parts stay with the
// thread until its body returns.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvanite {

class WorkerThread {
 public:
  using Lock = std::unique_lock<std::mutex>;
  using Clock = std::chrono::steady_clock;

  //! What the worker shares with its thread, which holds it until its body returns: the
  //! lock over the owner's state and the waits on it.
  class Shared {
   public:
    Lock lock() const { return Lock(mutex_); }
    //! On the thread, under `lock`: waits until `ready()` or the stop; false once stopping
    //! (whatever `ready()` says).
    template <class Ready>
    bool wait(Lock& lock, Ready&& ready) {
      wake_.wait(lock, [&] { return stopping_ || ready(); });
      return !stopping_;
    }
    //! The same, ending at `deadline` too.
    template <class Ready>
    bool wait_until(Lock& lock, Clock::time_point deadline, Ready&& ready) {
      wake_.wait_until(lock, deadline, [&] { return stopping_ || ready(); });
      return !stopping_;
    }

   private:
    friend class WorkerThread;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  //!< guarded by mutex_
    bool tried_ = false;     //!< guarded by mutex_: a start was tried
    std::thread thread_;     //!< made under mutex_, never again once stopping_
    std::function<void(Shared&)> body_;
  };

  //! `body` runs once on the thread, from its start until it returns (it returns once a
  //! wait has told it of the stop); it takes the lock itself (`lock()`).
  explicit WorkerThread(std::function<void()> body)
      : WorkerThread(std::function<void(Shared&)>([body = std::move(body)](Shared&) { body(); })) {}
  //! A body handed the parts it waits through, for an owner that may be let go on the
  //! thread itself: the body then holds whatever else it reaches.
  explicit WorkerThread(std::function<void(Shared&)> body) { shared_->body_ = std::move(body); }
  ~WorkerThread() { stop(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  //! Under the lock, starts the thread unless it has started, then runs `change` (which
  //! updates the owner's state) and wakes the thread. Neither runs once the worker is
  //! stopping, nor when no thread could be made (only the first hand-over tries): false
  //! then, and the caller keeps its work.
  //! The wake-up is given under the lock: once it is released, the work handed over may
  //! be done and may have let go of the worker's last holder, so nothing of the worker is
  //! touched after it.
  template <class Change>
  bool hand_over(Change&& change) {
    Lock lock(shared_->mutex_);
    if (shared_->stopping_ || !start_locked()) return false;
    std::forward<Change>(change)();
    shared_->wake_.notify_all();
    return true;
  }

  //! Wakes the thread for a change made under `lock()` that is no hand-over: the end of
  //! something the thread waits for, which it must hear even while stopping.
  void wake() { shared_->wake_.notify_all(); }

  //! The worker's lock, for the body and for the owner's reads of the shared state.
  Lock lock() const { return shared_->lock(); }

  //! On the thread, under `lock`: waits until `ready()` or the stop; false once stopping
  //! (whatever `ready()` says).
  template <class Ready>
  bool wait(Lock& lock, Ready&& ready) {
    return shared_->wait(lock, std::forward<Ready>(ready));
  }
  //! On the thread, under `lock`: waits until `deadline` or the stop; false once stopping.
  bool wait_until(Lock& lock, Clock::time_point deadline) {
    return shared_->wait_until(lock, deadline, [] { return false; });
  }

  //! Refuses hand-overs from now on, wakes the thread and waits for its body to return;
  //! called on the thread itself (the owner let go by the thread's own work), it lets the
  //! body return on its own instead, still holding the shared parts. Idempotent.
  void stop();

  //! Whether the thread has been started.
  bool started() const {
    Lock lock(shared_->mutex_);
    return shared_->thread_.joinable();
  }

 private:
  //! Under the lock: true when the thread runs (started now or before).
  bool start_locked();

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace corvanite
