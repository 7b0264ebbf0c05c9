#pragma once
// The control loop of one run: starts virtual users as the plan's wanted count rises,
// publishes the count and the pacing interval every 50 ms, emits a live point at least
// every 250 ms, ends the load phase on the duration, the request limit or a cancel (the
// cancellation of the task it runs in, met at the next tick), and stops the users
// (aborting those still busy 3 s later). What it hands back is the
// measured run, from which the results step builds the report.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/loadtest/client/load_endpoint.h"
#include "core/loadtest/client/load_request.h"
#include "core/loadtest/profile.h"
#include "core/loadtest/report.h"
#include "core/loadtest/run/virtual_user.h"
#include "core/loadtest/stats.h"

namespace corvanite {

inline constexpr std::chrono::milliseconds kLoadTickPeriod{50};
inline constexpr std::chrono::milliseconds kLoadPointPeriod{250};
inline constexpr std::chrono::seconds kLoadStopGrace{3};

struct LoadRunInputs {
  LoadPlan plan;
  std::uint64_t max_requests = 0;  //!< 0: no limit
  std::uint32_t timeout_ms = 30000;
  std::uint32_t think_time_ms = 0;
  std::string run_id;
  std::vector<std::string> warnings;  //!< the start's
  std::vector<LoadRequestTemplate> requests;
  std::vector<std::unique_ptr<LoadEndpoint>> endpoints;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> success_ranges;
  std::function<bool(const LoadTestEvent&)> send_event;
  //! Where the next virtual user runs: an executor run by one thread (a runtime's send
  //! lane) or a strand, since the user takes it as its own turn. None: a strand of the
  //! loop's own executor.
  std::function<boost::asio::any_io_executor()> user_executor;
  //! How long the users may take to end after the stop before the rest are aborted.
  std::chrono::milliseconds stop_grace = kLoadStopGrace;
  //! What each user runs; none: run_virtual_user. (Tests give users that ignore the stop.)
  std::function<boost::asio::awaitable<void>(std::shared_ptr<LoadRunShared>, std::uint32_t)> user_task;
};

struct LoadRunMeasured {
  LoadTestStatus status = LoadTestStatus::Completed;
  LoadRunStats stats;
  std::vector<LoadTestPoint> timeline;
  //! For each point of `timeline`: when the tick that emitted it was due, whole
  //! milliseconds since the start. The point's own `t_ms` is when that tick woke, later on
  //! a busy machine; the loop's choice of tick is told by this.
  std::vector<std::uint32_t> points_due_ms;
  std::vector<std::string> warnings;
  std::shared_ptr<LoadRunShared> run;  //!< the shards, the samples and the templates
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point last_point_at;
  std::uint32_t spawned_vus = 0;
  std::uint32_t aborted_vus = 0;  //!< users still busy 3 s after the stop
};

//! "Stopped after the request limit of {} requests."
std::string load_request_limit_warning(std::uint64_t max_requests);

boost::asio::awaitable<LoadRunMeasured> run_load_test(LoadRunInputs inputs);

}  // namespace corvanite
