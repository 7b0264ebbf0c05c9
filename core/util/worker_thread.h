#pragma once
// One thread, or a few running the same body, that work for one owner: started by the
// owner's first hand-over, told to stop and joined when the owner goes. The owner's state
// that the threads work on is guarded by the worker's mutex: the owner changes it through
// `hand_over`, which wakes the threads, and each thread's body waits for it through `wait`
// or `wait_until`, which also end at the stop. What the body does with work still waiting
// at the stop (runs it or drops it) is the owner's rule, written in its body; with a few
// threads, each runs the body until it returns, so the rule holds on each of them.
//
// The body names the owner's members, so the owner stops the worker first thing in its
// destructor (and declares it last, so that it goes first anyway). An owner that may be
// let go on the worker's own thread (by one of the jobs it runs) hands the body what it
// works on instead, and the body waits through the `Shared` parts it is given: a worker
// stopped on one of its own threads does not wait for that one (it still joins the
// others), and those parts stay with each thread until its body returns.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanite {

class WorkerThread {
 public:
  using Lock = std::unique_lock<std::mutex>;
  using Clock = std::chrono::steady_clock;

  //! What the worker shares with its threads, each holding it until its body returns: the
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
    std::size_t count_ = 1;  //!< the threads a start makes
    std::vector<std::thread> threads_;  //!< made under mutex_, never again once stopping_
    std::function<void(Shared&)> body_;
  };

  //! `body` runs once on each of `threads` threads (at least one), from their start until
  //! it returns (it returns once a wait has told it of the stop); it takes the lock itself
  //! (`lock()`).
  explicit WorkerThread(std::function<void()> body, std::size_t threads = 1)
      : WorkerThread(std::function<void(Shared&)>([body = std::move(body)](Shared&) { body(); }), threads) {}
  //! A body handed the parts it waits through, for an owner that may be let go on one of
  //! the threads: the body then holds whatever else it reaches.
  explicit WorkerThread(std::function<void(Shared&)> body, std::size_t threads = 1) {
    shared_->body_ = std::move(body);
    shared_->count_ = threads > 0 ? threads : 1;
  }
  ~WorkerThread() { stop(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  //! Under the lock, starts the threads unless they have started (as many as can be made),
  //! then runs `change` (which updates the owner's state) and wakes them. Neither runs once
  //! the worker is stopping, nor when no thread could be made (only the first hand-over
  //! tries): false then, and the caller keeps its work.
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

  //! Wakes the threads for a change made under `lock()` that is no hand-over: the end of
  //! something they wait for, which they must hear even while stopping.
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

  //! Refuses hand-overs from now on, wakes the threads and waits for each body to return;
  //! called on one of the threads (the owner let go by that thread's own work), it waits for
  //! the others and lets that one's body return on its own, still holding the shared parts.
  //! Idempotent.
  void stop();

  //! Whether the threads have been started (and not stopped since).
  bool started() const {
    Lock lock(shared_->mutex_);
    return !shared_->threads_.empty();
  }

 private:
  //! Under the lock: true when a thread runs (started now or before).
  bool start_locked();

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace corvanite
