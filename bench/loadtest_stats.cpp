// What the load tester's statistics cost per request and per tick: nanoseconds per
// `record_load_result` with 1, 8 and 32 recording threads (each thread on its own shard of
// 8, as virtual users are spread), and one `emit_load_tick` over 32 shards that each hold a
// tick's worth of results. These costs are part of the engine's CPU per request.
// Usage: bench_loadtest_stats [--benchmark_filter=...]

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/loadtest/stats.h"

namespace {

using namespace corvanite;

constexpr std::size_t kBenchShards = 8;

std::vector<std::shared_ptr<LoadStatsShard>>& bench_shards() {
  static std::vector<std::shared_ptr<LoadStatsShard>> shards = [] {
    std::vector<std::shared_ptr<LoadStatsShard>> out;
    for (std::size_t i = 0; i < kBenchShards; ++i) out.push_back(new_load_stats_shard(4));
    return out;
  }();
  return shards;
}

void BM_RecordLoadResult(benchmark::State& state) {
  LoadStatsShard& shard = *bench_shards()[static_cast<std::size_t>(state.thread_index()) % kBenchShards];
  std::uint64_t latency = 800 + 37 * static_cast<std::uint64_t>(state.thread_index());
  std::size_t n = 0;
  for (auto _ : state) {
    latency = (latency * 1103515245 + 12345) % 250000;
    const LoadOutcome outcome = n % 50 == 0   ? LoadOutcome::error("Timeout")
                                : n % 10 == 0 ? LoadOutcome::failed(500)
                                              : LoadOutcome::ok(200);
    record_load_result(shard, n % 4, latency, outcome);
    ++n;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RecordLoadResult)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

void BM_EmitLoadTick(benchmark::State& state) {
  std::vector<std::shared_ptr<LoadStatsShard>> shards;
  for (std::size_t i = 0; i < 32; ++i) shards.push_back(new_load_stats_shard(4));
  std::atomic<std::int32_t> active{100};
  LoadTickContext context{shards, std::chrono::steady_clock::now(), &active, "bench", {}};
  LoadRunStats stats;
  std::vector<LoadTestPoint> timeline;
  auto last = std::chrono::steady_clock::now();
  for (auto _ : state) {
    state.PauseTiming();
    // About a quarter second of traffic at 20000 requests per second, over all shards.
    for (std::size_t i = 0; i < 5000; ++i) {
      record_load_result(*shards[i % shards.size()], i % 4, 500 + (i * 7919) % 90000,
                         i % 40 == 0 ? LoadOutcome::error("Connection reset") : LoadOutcome::ok(200));
    }
    if (timeline.size() > 1000) timeline.clear();
    state.ResumeTiming();
    emit_load_tick(context, stats, 100, timeline, last);
  }
}
BENCHMARK(BM_EmitLoadTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
