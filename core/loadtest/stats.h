#pragma once
// The live statistics of a load-test run. Virtual users record into shards (user i into
// shard i mod N), each behind its own mutex for the few updates of one result, with the
// client's byte and connection counters as lock-free atomics beside it. The control loop
// alone drains the shards, one lock at a time, into the run's accumulator and publishes a
// point and the totals; every figure it publishes is rounded half away from zero to two
// decimals (latencies: microseconds to milliseconds).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/loadtest/hdr_histogram.h"
#include "core/loadtest/measurements.h"
#include "core/loadtest/report.h"

namespace corvanite {

//! What became of one finished request.
struct LoadOutcome {
  enum class Kind : std::uint8_t { Ok, Failed, Error };
  Kind kind = Kind::Ok;
  std::uint16_t status_code = 0;  //!< Ok and Failed
  std::string_view error_kind;    //!< Error: "Connection refused", "Timeout", …

  static LoadOutcome ok(std::uint16_t code) { return {Kind::Ok, code, {}}; }
  static LoadOutcome failed(std::uint16_t code) { return {Kind::Failed, code, {}}; }
  static LoadOutcome error(std::string_view kind) { return {Kind::Error, 0, kind}; }
};

//! One prepared request's numbers inside a shard; never reset during a run.
struct LoadTargetTally {
  HdrHistogram latency{2};
  std::uint64_t requests = 0;
  std::uint64_t failed = 0;
  std::uint64_t errors = 0;
};

//! A count per key that a drain empties in place: an entry keeps its slot (and its text)
//! at count 0 for the next interval, so recording allocates only for a key never seen.
template <class Key>
struct LoadTallyList {
  std::vector<std::pair<Key, std::uint64_t>> entries;

  template <class K>
  void add(const K& key) {
    for (auto& [k, n] : entries) {
      if (k == key) {
        ++n;
        return;
      }
    }
    entries.emplace_back(Key(key), 1);
  }
  std::uint64_t sum() const {
    std::uint64_t total = 0;
    for (const auto& entry : entries) total += entry.second;
    return total;
  }
};

struct LoadStatsShard {
  std::mutex lock;
  // Guarded by `lock`: what was recorded since the last tick, and the tallies.
  HdrHistogram latency{3};
  std::vector<LoadTargetTally> targets;  //!< one per prepared request, in target order
  LoadTallyList<std::uint16_t> statuses;
  LoadTallyList<std::string> error_kinds;
  std::uint64_t requests = 0;
  std::uint64_t ok = 0;
  std::uint64_t failed = 0;
  std::uint64_t errors = 0;
  // Running totals since the run's start, added by the client without the lock.
  std::atomic<std::uint64_t> bytes_in{0};
  std::atomic<std::uint64_t> bytes_out{0};
  std::atomic<std::uint64_t> connections_opened{0};
};

//! The run's accumulator: owned by the control loop, read and written by nobody else.
struct LoadRunStats {
  HdrHistogram latency{3};           //!< every latency drained so far
  HdrHistogram interval_latency{3};  //!< the latencies drained at the latest tick
  std::map<std::uint16_t, std::uint64_t> statuses;
  std::map<std::string, std::uint64_t, std::less<>> error_kinds;
  std::uint64_t requests = 0;
  std::uint64_t ok = 0;
  std::uint64_t failed = 0;
  std::uint64_t errors = 0;
  std::uint64_t bytes_in = 0;  //!< the shards' running totals, as read at the latest tick
  std::uint64_t bytes_out = 0;
  std::uint64_t connections_opened = 0;
};

HdrHistogram new_latency_histogram(int significant_figures);
std::shared_ptr<LoadStatsShard> new_load_stats_shard(std::size_t prepared_requests);

//! 2 × clamp(P, 2, 16) for P processors, 8 when the count is unknown (0).
std::size_t load_shard_count(unsigned processors);
//! The shard count for this machine (`std::thread::hardware_concurrency`).
std::size_t load_shard_count();

//! Records one finished request under one hold of the shard's lock; 0 µs counts as 1.
void record_load_result(LoadStatsShard& shard, std::size_t request_index, std::uint64_t latency_us,
                        const LoadOutcome& outcome);

//! What a tick reads besides the run's statistics.
struct LoadTickContext {
  std::span<const std::shared_ptr<LoadStatsShard>> shards;
  std::chrono::steady_clock::time_point run_start;
  const std::atomic<std::int32_t>* active_vus = nullptr;
  std::string run_id;
  //! Delivers the `tick` event and says whether it arrived, which the tick does not look at.
  std::function<bool(const LoadTestEvent&)> send_event;
};

//! Drains every shard in list order into `stats`, appends one point to `timeline`, sends
//! the `tick` event and moves `last_point_at` to now.
void emit_load_tick(const LoadTickContext& context, LoadRunStats& stats, std::uint32_t target_vus,
                    std::vector<LoadTestPoint>& timeline, std::chrono::steady_clock::time_point& last_point_at);
//! The same with the current instant given.
void emit_load_tick_at(const LoadTickContext& context, LoadRunStats& stats, std::uint32_t target_vus,
                       std::vector<LoadTestPoint>& timeline, std::chrono::steady_clock::time_point& last_point_at,
                       std::chrono::steady_clock::time_point now);

//! The run's totals after `elapsed`.
LoadTotals compute_load_totals(const LoadRunStats& stats, std::chrono::nanoseconds elapsed);

//! The histogram's figures in milliseconds; all 0 when it is empty.
LoadLatency summarize_latency(const HdrHistogram& histogram);

//! round(x × 100) / 100, halves away from zero.
double round_to_hundredths(double x);
//! Microseconds as milliseconds with two decimals: round(µs / 10) / 100.
double micros_to_ms(double micros);

}  // namespace corvanite
