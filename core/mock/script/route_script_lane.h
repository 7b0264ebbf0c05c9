#pragma once
// The lane of mock route scripts: a few threads of their own on which every route script
// run waits for its script host, so that no number of mock callers can hold the blocking
// pool (the database, history and file work of every command). A run waits in a short
// queue for a free thread; with the threads and the queue full a request gets no run at
// all, and the mock server answers it 503 at once. A caller that is cancelled (its
// connection or its server ended) stops its run, and stop() (the engine's shutdown)
// stops every run that runs or waits and refuses the later ones.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/mock/script/route_script.h"
#include "core/util/worker_thread.h"

namespace corvanite {

//! Route scripts that run at once: each holds one script host (a process) for at most
//! about a second.
inline constexpr std::size_t kRouteScriptThreads = 4;
//! Runs that may wait for a thread; one more request is answered 503.
inline constexpr std::size_t kRouteScriptWaiting = 28;

class RouteScriptLane {
 public:
  //! What the lane holds now; `finished` counts every run that ended since it was made.
  struct Counts {
    std::size_t admitted = 0;  //!< running or waiting
    std::size_t running = 0;
    std::uint64_t finished = 0;
    std::uint64_t refused = 0;
  };

  explicit RouteScriptLane(std::size_t threads = kRouteScriptThreads, std::size_t waiting = kRouteScriptWaiting);
  //! Stops every run, lets the threads end the queued ones (each told to stop) and waits
  //! for them.
  ~RouteScriptLane();
  RouteScriptLane(const RouteScriptLane&) = delete;
  RouteScriptLane& operator=(const RouteScriptLane&) = delete;

  //! Runs `job(true)` on one of the lane's threads once one is free, or `job(false)` at
  //! once on this thread when the threads and the queue are full or the lane is stopped.
  //! `stop` is requested by stop(); the job passes it to its run.
  void submit(std::shared_ptr<ScriptRunStop> stop, std::move_only_function<void(bool)> job);

  //! Requests the stop of every run that runs or waits; later submissions are refused.
  //! Thread-safe and idempotent.
  void stop();

  Counts counts() const;
  //! The most runs admitted at once: threads plus waiting places.
  std::size_t bound() const { return threads_ + waiting_; }

 private:
  struct Job {
    std::shared_ptr<ScriptRunStop> stop;
    std::move_only_function<void(bool)> run;
  };
  void work();

  const std::size_t threads_;
  const std::size_t waiting_;
  // Guarded by the worker's lock.
  std::deque<Job> queue_;
  std::unordered_set<std::shared_ptr<ScriptRunStop>> live_;  //!< the stops of admitted runs
  std::size_t running_ = 0;
  std::uint64_t finished_ = 0;
  std::uint64_t refused_ = 0;
  bool stopped_ = false;
  //! The lane's threads, started by the first submission; declared last, so that it goes
  //! first.
  WorkerThread worker_;
};

//! The route script's outcome, run on `lane`, or none when the lane refused it (full or
//! stopped). A run stopped by the caller's cancellation or the lane's stop has the error
//! "The script engine stopped unexpectedly: …".
boost::asio::awaitable<std::optional<RouteScriptOutcome>> run_route_script_on_lane(RouteScriptLane& lane,
                                                                                   std::string script,
                                                                                   RouteScriptRequest request,
                                                                                   nlohmann::ordered_json state);

}  // namespace corvanite
