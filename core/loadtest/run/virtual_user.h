#pragma once
// A virtual user: one coroutine that sends the target's requests in order, pass after
// pass, while it is wanted, within the rate and the request budget, each under the run's
// timeout, recording every outcome into its shard and keeping the run's few samples.
// Everything it produces reaches the control loop through the shared record only.
//
// Latency runs from the actual send (after the rate slot and the budget unit) to the
// outcome. Without a rate the users run closed loops; with one, a slot more than 10 ms
// late is dropped, so requests the pool could not send on time are never sent and never
// counted as late. Only requests in flight carry a stall. No correction is applied.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/loadtest/client/load_endpoint.h"
#include "core/loadtest/client/load_request.h"
#include "core/loadtest/client/load_response.h"
#include "core/loadtest/measurements.h"
#include "core/loadtest/run/pacer.h"
#include "core/loadtest/run/watch_value.h"
#include "core/loadtest/stats.h"

namespace corvanite {

//! The timeout used when the configuration gives 0.
inline constexpr std::chrono::milliseconds kLoadDefaultTimeout{30000};
//! At most this many failure and error samples are kept in a run.
inline constexpr std::uint32_t kLoadFailureSamples = 10;

struct LoadRunShared {
  bool has_budget = false;
  std::atomic<std::int64_t> request_budget{0};  //!< units left when `has_budget`
  std::vector<LoadRequestTemplate> requests;    //!< never empty
  std::vector<std::unique_ptr<LoadEndpoint>> endpoints;
  std::vector<std::shared_ptr<LoadStatsShard>> shards;  //!< never empty
  LoadSampleState sample_state;                         //!< success ranges and the sample flags
  std::chrono::milliseconds timeout = kLoadDefaultTimeout;
  std::chrono::milliseconds think_time{0};
  std::chrono::steady_clock::time_point started;
  WatchValue<std::uint32_t> wanted_vus{0};  //!< written by the control loop only
  WatchValue<bool> stop{false};             //!< written by the control loop only
  std::shared_ptr<LoadPacer> pacer;         //!< only with a rate
  std::mutex samples_lock;
  std::vector<LoadSample> samples;  //!< guarded by `samples_lock`, in arrival order
  std::atomic<std::int32_t> active_vus{0};
};

//! "No response within {} ms".
std::string load_timeout_message(std::chrono::milliseconds timeout);

//! Keeps the outcome as a sample when the run's rules allow (the first success; the first
//! ten failures or errors). `body` is the kept prefix of a response (none for an error or
//! a response without one). True when the sample was kept.
bool offer_load_sample(LoadRunShared& run, const LoadRequestTemplate& request, const LoadOutcome& outcome,
                       std::uint64_t latency_us, const std::optional<std::string>& body, std::string_view error);

//! Runs until `stop` changes or is set, the budget is spent, or the wanted count's writer
//! is gone while the user idles.
boost::asio::awaitable<void> run_virtual_user(std::shared_ptr<LoadRunShared> run, std::uint32_t vu_index);

}  // namespace corvanite
