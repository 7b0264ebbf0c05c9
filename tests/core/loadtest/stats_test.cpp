// The live statistics: what one result records, what a tick drains and publishes (the
// point, the totals and the event), the rounding of every figure, and the invariants while
// many threads record and the control loop drains.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/report_json.h"
#include "core/loadtest/stats.h"

namespace corvanite {
namespace {

using std::chrono::milliseconds;
using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

//! A run of `shards` shards with its accumulator, timeline and the events it sent.
struct TickBench {
  explicit TickBench(std::size_t shard_count = 2, std::size_t requests = 2) {
    for (std::size_t i = 0; i < shard_count; ++i) shards.push_back(new_load_stats_shard(requests));
  }
  LoadTickContext context() {
    return {shards, start, &active, "run-1", [this](const LoadTestEvent& e) {
              events.push_back(e);
              return delivered;
            }};
  }
  //! A tick `after` the previous point.
  LoadTestPoint tick(Clock::duration after, std::uint32_t target_vus = 10) {
    const auto now = last + after;
    emit_load_tick_at(context(), stats, target_vus, timeline, last, now);
    return timeline.back();
  }
  LoadTotals totals_now() const {
    return std::get<LoadTestTickEvent>(events.back()).totals;
  }

  std::vector<std::shared_ptr<LoadStatsShard>> shards;
  Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  std::atomic<std::int32_t> active{3};
  LoadRunStats stats;
  std::vector<LoadTestPoint> timeline;
  std::vector<LoadTestEvent> events;
  bool delivered = true;  //!< what the sink answers
};

TEST(LoadStatsShards, ShardCountFollowsTheProcessors) {
  struct Case {
    unsigned processors;
    std::size_t shards;
  };
  for (const Case c : {Case{0, 8}, Case{1, 4}, Case{2, 4}, Case{3, 6}, Case{8, 16}, Case{16, 32}, Case{64, 32}}) {
    EXPECT_EQ(load_shard_count(c.processors), c.shards) << c.processors;
  }
  const std::size_t here = load_shard_count();
  EXPECT_GE(here, 4u);
  EXPECT_LE(here, 32u);
}

TEST(LoadStatsRecording, AResultIsCountedOnceEverywhereItBelongs) {
  auto shard = new_load_stats_shard(2);
  record_load_result(*shard, 0, 0, LoadOutcome::ok(200));
  record_load_result(*shard, 1, 5000, LoadOutcome::failed(503));
  record_load_result(*shard, 1, 9000, LoadOutcome::error("Timeout"));
  record_load_result(*shard, 7, 100, LoadOutcome::ok(200));  // no such request: no tally
  EXPECT_EQ(shard->requests, 4u);
  EXPECT_EQ(shard->ok, 2u);
  EXPECT_EQ(shard->failed, 1u);
  EXPECT_EQ(shard->errors, 1u);
  EXPECT_EQ(shard->latency.total_count(), 4u);
  EXPECT_EQ(shard->latency.min(), 1u);  // 0 µs counts as 1
  EXPECT_EQ(shard->targets[0].requests, 1u);
  EXPECT_EQ(shard->targets[0].latency.significant_figures(), 2);
  EXPECT_EQ(shard->targets[1].requests, 2u);
  EXPECT_EQ(shard->targets[1].failed, 1u);
  EXPECT_EQ(shard->targets[1].errors, 1u);
  EXPECT_EQ(shard->statuses.sum(), 3u);
  EXPECT_EQ(shard->error_kinds.sum(), 1u);
}

TEST(LoadStatsTicks, PointsTotalsAndRounding) {
  struct Case {
    std::string label;
    std::uint64_t requests;
    Clock::duration interval;
    double rps;
  };
  const std::vector<Case> rates{
      {"1000 in a quarter second", 1000, milliseconds(250), 4000.0},
      {"3 in 0.3 s", 3, milliseconds(300), 10.0},
      {"1 in 0.3 s", 1, milliseconds(300), 3.33},
      {"1 in half a millisecond divides by a millisecond", 1, microseconds(500), 1000.0},
      {"none", 0, milliseconds(250), 0.0},
  };
  for (const auto& c : rates) {
    SCOPED_TRACE(c.label);
    TickBench bench;
    for (std::uint64_t i = 0; i < c.requests; ++i) record_load_result(*bench.shards[i % 2], 0, 2000, LoadOutcome::ok(200));
    const LoadTestPoint point = bench.tick(c.interval);
    EXPECT_EQ(point.rps, c.rps);
    EXPECT_EQ(point.error_rps, 0.0);
  }
}

TEST(LoadStatsTicks, AnEmptyIntervalKeepsTheTotals) {
  TickBench bench;
  record_load_result(*bench.shards[0], 0, 1500, LoadOutcome::ok(200));
  record_load_result(*bench.shards[1], 1, 2500, LoadOutcome::failed(404));
  record_load_result(*bench.shards[1], 1, 3500, LoadOutcome::error("Connection refused"));
  const LoadTestPoint first = bench.tick(milliseconds(250), 10);
  EXPECT_EQ(first.rps, 12.0);
  EXPECT_EQ(first.error_rps, 8.0);
  EXPECT_EQ(first.max_ms, 3.5);
  EXPECT_EQ(first.active_vus, 3u);
  EXPECT_EQ(first.target_vus, 10u);
  EXPECT_EQ(first.t_ms, 250u);

  const LoadTestPoint second = bench.tick(milliseconds(250), 0);
  EXPECT_EQ(second, (LoadTestPoint{500, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const LoadTotals totals = bench.totals_now();
  EXPECT_EQ(totals.requests, 3u);
  EXPECT_EQ(totals.ok, 1u);
  EXPECT_EQ(totals.failed, 1u);
  EXPECT_EQ(totals.errors, 1u);
  EXPECT_EQ(totals.elapsed_ms, 500.0);
  EXPECT_EQ(totals.rps, 6.0);
  EXPECT_EQ(totals.error_rate_pct, 66.67);
  EXPECT_EQ(totals.latency.max_ms, 3.5);
  EXPECT_EQ(totals.statuses, (std::vector<LoadCount>{{"200", 1}, {"404", 1}}));
  EXPECT_EQ(totals.errors_by_kind, (std::vector<LoadCount>{{"Connection refused", 1}}));

  // The event carries the point just appended, under the run's id; the tallies stay.
  ASSERT_EQ(bench.events.size(), 2u);
  const auto& tick = std::get<LoadTestTickEvent>(bench.events.back());
  EXPECT_EQ(tick.run_id, "run-1");
  EXPECT_EQ(tick.point, bench.timeline.back());
  EXPECT_EQ(bench.shards[1]->targets[1].requests, 2u);
  EXPECT_EQ(bench.timeline.size(), 2u);
}

TEST(LoadStatsTicks, AnUndeliveredEventChangesNothing) {
  TickBench bench;
  bench.delivered = false;
  record_load_result(*bench.shards[0], 0, 1000, LoadOutcome::ok(200));
  bench.tick(milliseconds(250));
  record_load_result(*bench.shards[1], 0, 1000, LoadOutcome::ok(200));
  const LoadTestPoint second = bench.tick(milliseconds(250));
  EXPECT_EQ(second.rps, 4.0);
  EXPECT_EQ(bench.stats.requests, 2u);
  EXPECT_EQ(bench.timeline.size(), 2u);
  EXPECT_EQ(bench.events.size(), 2u);
  EXPECT_EQ(bench.totals_now().requests, 2u);
}

TEST(LoadStatsTicks, BytesPerSecondNeverFall) {
  TickBench bench;
  bench.shards[0]->bytes_in = 1000;
  bench.shards[1]->bytes_out = 500;
  bench.shards[1]->connections_opened = 2;
  LoadTestPoint point = bench.tick(milliseconds(500));
  EXPECT_EQ(point.bytes_in_per_s, 2000.0);
  EXPECT_EQ(point.bytes_out_per_s, 1000.0);
  EXPECT_EQ(bench.totals_now().connections_opened, 2u);
  bench.shards[0]->bytes_in = 400;  // a running total read lower than before
  point = bench.tick(milliseconds(500));
  EXPECT_EQ(point.bytes_in_per_s, 0.0);
  EXPECT_EQ(point.bytes_out_per_s, 0.0);
  EXPECT_EQ(bench.totals_now().bytes_in, 400u);
}

TEST(LoadStatsTotals, FiguresOfTheWholeRun) {
  struct Case {
    std::string label;
    void (*fill)(LoadRunStats&);
    bool (*check)(const LoadTotals&);
  };
  const std::vector<Case> cases{
      {"no request",
       [](LoadRunStats&) {},
       [](const LoadTotals& t) {
         return t == LoadTotals{1000.0, 0, 0, 0, 0, 0.0, 0.0, 0, 0, 0, LoadLatency{}, {}, {}};
       }},
      {"7 failed and 3 errors of 1000",
       [](LoadRunStats& s) {
         s.requests = 1000;
         s.ok = 990;
         s.failed = 7;
         s.errors = 3;
       },
       [](const LoadTotals& t) { return t.error_rate_pct == 1.0 && t.rps == 1000.0; }},
      {"statuses by label text",
       [](LoadRunStats& s) {
         s.statuses = {{500, 1}, {200, 4}, {404, 2}};
       },
       [](const LoadTotals& t) {
         return t.statuses == std::vector<LoadCount>{{"200", 4}, {"404", 2}, {"500", 1}};
       }},
      {"error kinds by count, then label",
       [](LoadRunStats& s) {
         s.error_kinds = {{"Timeout", 5}, {"Connection refused", 5}, {"Connection reset", 9}};
       },
       [](const LoadTotals& t) {
         return t.errors_by_kind ==
                std::vector<LoadCount>{{"Connection reset", 9}, {"Connection refused", 5}, {"Timeout", 5}};
       }},
      {"every latency at 1234 µs",
       [](LoadRunStats& s) { s.latency.record(1234, 40); },
       [](const LoadTotals& t) {
         const LoadLatency& l = t.latency;
         return l.min_ms == 1.23 && l.p50_ms == 1.23 && l.max_ms == 1.23 && l.mean_ms == 1.23 && l.stdev_ms == 0.0 &&
                l.p999_ms == 1.23;
       }},
      {"200 s is held at the top of the range",
       [](LoadRunStats& s) { s.latency.record(200000000); },
       [](const LoadTotals& t) { return t.latency.max_ms >= 120000.0 && t.latency.max_ms <= 120000.0 * 1.001; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRunStats stats;
    c.fill(stats);
    const LoadTotals totals = compute_load_totals(stats, std::chrono::seconds(1));
    EXPECT_TRUE(c.check(totals)) << load_record_json(totals);
  }
  // Elapsed time is at least a millisecond.
  EXPECT_EQ(compute_load_totals(LoadRunStats{}, std::chrono::nanoseconds(0)).elapsed_ms, 1.0);
  EXPECT_EQ(compute_load_totals(LoadRunStats{}, std::chrono::nanoseconds(1234567)).elapsed_ms, 1.23);
}

TEST(LoadStatsRounding, HalvesGoAwayFromZero) {
  EXPECT_EQ(round_to_hundredths(3.335), 3.34);  // 3.335 is held as 3.33499..., so 333.5 after × 100
  EXPECT_EQ(round_to_hundredths(10.0 / 3), 3.33);
  EXPECT_EQ(round_to_hundredths(-0.125), -0.13);
  EXPECT_EQ(micros_to_ms(1234), 1.23);
  EXPECT_EQ(micros_to_ms(1235), 1.24);
  EXPECT_EQ(micros_to_ms(5), 0.01);
  EXPECT_EQ(micros_to_ms(4), 0.0);
}

//! Checks the invariants that hold after every tick.
void expect_run_invariants(const LoadRunStats& stats) {
  EXPECT_EQ(stats.requests, stats.ok + stats.failed + stats.errors);
  std::uint64_t statuses = 0, kinds = 0;
  for (const auto& [code, n] : stats.statuses) statuses += n;
  for (const auto& [kind, n] : stats.error_kinds) kinds += n;
  EXPECT_EQ(statuses, stats.ok + stats.failed);
  EXPECT_EQ(kinds, stats.errors);
  EXPECT_EQ(stats.latency.total_count(), stats.requests);
}

TEST(LoadStatsConcurrency, SixteenWritersAndAPeriodicTickKeepTheInvariants) {
  constexpr std::size_t kWriters = 16;
  constexpr std::size_t kResults = 1000000;
  TickBench bench(8, 3);
  std::mutex mutex;
  std::condition_variable writers_done_signal;
  std::size_t writers_done = 0;
  std::atomic<std::uint64_t> bytes_added{0};

  std::vector<std::thread> writers;
  for (std::size_t w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      LoadStatsShard& shard = *bench.shards[w % bench.shards.size()];
      std::uint64_t latency = 1000 + w;
      for (std::size_t i = w; i < kResults; i += kWriters) {
        latency = (latency * 6364136223846793005ull + 1442695040888963407ull) >> 40;
        const LoadOutcome outcome = i % 13 == 0  ? LoadOutcome::error(i % 2 ? "Timeout" : "Connection reset")
                                    : i % 7 == 0 ? LoadOutcome::failed(500)
                                                 : LoadOutcome::ok(i % 3 ? 200 : 204);
        record_load_result(shard, i % 3, latency, outcome);
        shard.bytes_in.fetch_add(10, std::memory_order_relaxed);
        bytes_added.fetch_add(10, std::memory_order_relaxed);
      }
      std::lock_guard hold(mutex);
      ++writers_done;
      writers_done_signal.notify_all();
    });
  }
  // The control loop: a tick every 250 ms until the writers are done, then the final one.
  std::size_t ticks = 0;
  for (bool done = false; !done;) {
    {
      std::unique_lock hold(mutex);
      done = writers_done_signal.wait_for(hold, milliseconds(250), [&] { return writers_done == kWriters; });
    }
    emit_load_tick(bench.context(), bench.stats, 16, bench.timeline, bench.last);
    ++ticks;
    expect_run_invariants(bench.stats);
    ASSERT_LE(ticks, 10000u);
  }
  for (auto& t : writers) t.join();
  emit_load_tick(bench.context(), bench.stats, 0, bench.timeline, bench.last);
  expect_run_invariants(bench.stats);
  EXPECT_EQ(bench.stats.requests, kResults);
  EXPECT_EQ(bench.stats.bytes_in, bytes_added.load());
  std::uint64_t tallied = 0;
  for (const auto& shard : bench.shards) {
    for (const auto& tally : shard->targets) tallied += tally.requests;
  }
  EXPECT_EQ(tallied, kResults);
  EXPECT_EQ(bench.timeline.size(), ticks + 1);
}

TEST(LoadStatsConcurrency, BackToBackTicksWhileWritersRecordLoseNothing) {
  constexpr std::size_t kWriters = 8;
  constexpr std::size_t kPerWriter = 50000;
  TickBench bench(4, 1);
  std::atomic<std::size_t> finished{0};
  std::vector<std::thread> writers;
  for (std::size_t w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (std::size_t i = 0; i < kPerWriter; ++i) {
        record_load_result(*bench.shards[w % 4], 0, 100 + i % 5000,
                           i % 11 == 0 ? LoadOutcome::error("Timeout") : LoadOutcome::ok(200));
      }
      finished.fetch_add(1);
    });
  }
  for (std::size_t rounds = 0; finished.load() < kWriters; ++rounds) {
    ASSERT_LT(rounds, 100000000u);
    emit_load_tick(bench.context(), bench.stats, 1, bench.timeline, bench.last);
    expect_run_invariants(bench.stats);
    if (bench.timeline.size() > 1000) bench.timeline.clear();
    if (bench.events.size() > 1000) bench.events.clear();
  }
  for (auto& t : writers) t.join();
  emit_load_tick(bench.context(), bench.stats, 0, bench.timeline, bench.last);
  expect_run_invariants(bench.stats);
  EXPECT_EQ(bench.stats.requests, kWriters * kPerWriter);
}

}  // namespace
}  // namespace corvanite
