#pragma once
// The lane of the database work that a send waits for (its recording): one thread of its
// own, started on first use, that runs the jobs in the order they came. A send hands its
// work over once and is resumed once, on its own executor, when the work is done; the
// lane's thread stays with the connection's pages and statements, and the jobs queued
// behind one another run back to back without a thread hand-off between them.
//
// Jobs that queued up while the lane was busy (sends that came while a commit was being
// made) run together as one batch, which the lane's batch runner may wrap in one
// transaction: one commit for all of them. A caller of run_on_db_lane is resumed only
// once the whole batch is done, so that its work is committed before it goes on.
//
// A short job may also run on its caller's thread when the lane is idle (run_here_or_post):
// the lane's thread is then neither woken for it nor woken again to hand its end back,
// and jobs posted meanwhile wait for it, so the order of the lane's work stays that of its
// posts.

#include <chrono>
#include <deque>
#include <map>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error.h"
#include "core/runtime/blocking.h"
#include "core/util/worker_thread.h"

namespace corvanite {

class DbLane {
 public:
  using Job = std::move_only_function<void()>;
  //! Runs a batch of several jobs, each exactly once and in their order, and says whether
  //! their work was kept: a failure (its one commit did not take) is what the batch's
  //! callers hear (when_batch_done), unless a job told one first (fail_batch).
  using BatchRunner = std::function<Status(std::span<Job> jobs)>;

  DbLane();
  //! Runs what is queued, then ends the thread, which is waited for: here, or when the
  //! lane goes in a job run in place, by that job's caller once the job has returned. On
  //! the lane's own thread (its last holder was one of its jobs) the thread ends alone.
  ~DbLane();
  DbLane(const DbLane&) = delete;
  DbLane& operator=(const DbLane&) = delete;

  //! Queues `job`; it runs exactly once on the lane's thread (on the calling thread when no
  //! thread can be had).
  void post(Job job);
  //! Runs `job` at once on the calling thread when nothing is queued on the lane or
  //! running there (true), holding the lane meanwhile: what is posted while it runs waits
  //! until it has returned. Otherwise queues it as post does (false). For short jobs only:
  //! the caller's thread is held while it runs.
  bool run_here_or_post(Job job);
  //! Runs `job` on the lane's thread once `delay` has passed, behind what is queued then;
  //! a job still waiting when the lane ends is dropped without running.
  void post_after(std::chrono::milliseconds delay, Job job);
  //! Whether the calling thread is the lane's.
  bool runs_on_lane() const noexcept;
  //! How the jobs of a batch of two or more run from now on (without one: in turn).
  void set_batch_runner(BatchRunner runner);
  //! What runs once a batch is done: told the batch's failure, if it failed.
  using BatchDone = std::move_only_function<void(const Status& batch)>;
  //! Called by a job: runs `then` once the batch the job is part of is done (at once when
  //! the calling thread runs no batch).
  static void when_batch_done(Job then);
  //! The same, telling `then` whether the batch's work was kept: the failure of the batch
  //! runner's shared commit (or one a job told through fail_batch), else success.
  static void when_batch_done(BatchDone then);
  //! Called by a job: the work of the whole batch it runs in is lost, so that its callers
  //! hear `error` in place of their own success. Nothing when the calling thread runs no
  //! batch. The first failure told is kept. (A job's own failure is its own result: only
  //! what ends the batch's shared work is told here.)
  static void fail_batch(CoreError error);

 private:
  //! What the lane's thread works on, guarded by the worker's lock. Held by the worker's
  //! body, so it stays as long as the worker or its thread.
  struct State {
    std::deque<Job> jobs;
    //! Jobs that wait for their time, by it.
    std::multimap<std::chrono::steady_clock::time_point, Job> later;
    //! The lane is ending: its thread runs what is queued, then returns.
    bool stopping = false;
    //! Jobs are running, on the lane's thread or on a caller's.
    bool busy = false;
    //! The lane's thread waits for a job run in place to end.
    bool waits_for_caller = false;
    std::shared_ptr<const BatchRunner> batch_runner;
  };
  static void run(State& state, WorkerThread::Shared& worker);
  //! Moves the timed jobs whose time has come into the queue, behind what it holds: a
  //! job posted after that time comes behind them, whether or not the lane's thread has
  //! looked at the time since.
  static void queue_due_locked(State& state, std::chrono::steady_clock::time_point now);
  State* state_;
  //! Shared with the jobs run in place, which may let go of the lane: the last holder
  //! stops it (see the destructor).
  std::shared_ptr<WorkerThread> worker_;
};

//! Runs `work` (returning Result<T>) on the lane and resumes the caller on its own
//! executor once the batch it ran in is done, as spawn_blocking does with the blocking
//! pool (see run_posted: name the `work` closure before the co_await). A success of
//! `work` whose batch failed to commit resumes the caller with the batch's error.
template <class F>
auto run_on_db_lane(DbLane& lane, F work) -> boost::asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto initiate = [&lane](auto handler, F job) {
    auto resume = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
    lane.post([handler = std::move(handler), job = std::move(job), resume = std::move(resume)]() mutable {
      R result = [&job]() -> R {
        try {
          return job();
        } catch (const std::exception& e) {
          return std::unexpected(CoreError{CoreErrorKind::Internal, std::string("Worker task failed: ") + e.what()});
        }
      }();
      DbLane::when_batch_done([handler = std::move(handler), result = std::move(result),
                               resume = std::move(resume)](const Status& batch) mutable {
        // Work that joined a batch whose commit did not take was not kept.
        if (result && !batch) result = std::unexpected(batch.error());
        auto executor = resume.get_executor();
        boost::asio::dispatch(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
          std::move(handler)(std::move(result));
        });
      });
    });
  };
  auto waiting = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(work));
  co_return co_await std::move(waiting);
}

}  // namespace corvanite
