#include "core/loadtest/stats.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace corvanite {

HdrHistogram new_latency_histogram(int significant_figures) { return HdrHistogram(significant_figures); }

std::shared_ptr<LoadStatsShard> new_load_stats_shard(std::size_t prepared_requests) {
  auto shard = std::make_shared<LoadStatsShard>();
  shard->targets.resize(prepared_requests);
  return shard;
}

std::size_t load_shard_count(unsigned processors) {
  const unsigned p = processors == 0 ? 4 : processors;
  return 2 * static_cast<std::size_t>(std::clamp(p, 2u, 16u));
}

std::size_t load_shard_count() { return load_shard_count(std::thread::hardware_concurrency()); }

void record_load_result(LoadStatsShard& shard, std::size_t request_index, std::uint64_t latency_us,
                        const LoadOutcome& outcome) {
  const std::uint64_t v = std::max<std::uint64_t>(latency_us, 1);
  std::lock_guard hold(shard.lock);
  shard.latency.record(v);
  ++shard.requests;
  LoadTargetTally* tally = request_index < shard.targets.size() ? &shard.targets[request_index] : nullptr;
  if (tally != nullptr) {
    tally->latency.record(v);
    ++tally->requests;
  }
  switch (outcome.kind) {
    case LoadOutcome::Kind::Ok:
      ++shard.ok;
      shard.statuses.add(outcome.status_code);
      break;
    case LoadOutcome::Kind::Failed:
      ++shard.failed;
      if (tally != nullptr) ++tally->failed;
      shard.statuses.add(outcome.status_code);
      break;
    case LoadOutcome::Kind::Error:
      ++shard.errors;
      if (tally != nullptr) ++tally->errors;
      shard.error_kinds.add(outcome.error_kind);
      break;
  }
}

double round_to_hundredths(double x) { return std::round(x * 100) / 100; }

double micros_to_ms(double micros) { return std::round(micros / 10) / 100; }

namespace {

double seconds_at_least_a_millisecond(std::chrono::nanoseconds d) {
  const double secs = static_cast<double>(d.count()) / 1e9;
  return std::max(secs, 0.001);
}

//! Per second over `secs`, rounded to hundredths.
double load_rate(double count, double secs) { return round_to_hundredths(count / secs); }

}  // namespace

LoadLatency summarize_latency(const HdrHistogram& h) {
  if (h.empty()) return {};
  auto at = [&](double q) { return micros_to_ms(static_cast<double>(h.value_at_quantile(q))); };
  return {micros_to_ms(static_cast<double>(h.min())),
          micros_to_ms(h.mean()),
          micros_to_ms(h.stdev()),
          at(0.5),
          at(0.75),
          at(0.9),
          at(0.95),
          at(0.99),
          at(0.999),
          micros_to_ms(static_cast<double>(h.max()))};
}

LoadTotals compute_load_totals(const LoadRunStats& stats, std::chrono::nanoseconds elapsed) {
  const double secs = seconds_at_least_a_millisecond(elapsed);
  LoadTotals totals;
  totals.elapsed_ms = round_to_hundredths(1000 * secs);
  totals.requests = stats.requests;
  totals.ok = stats.ok;
  totals.failed = stats.failed;
  totals.errors = stats.errors;
  totals.bytes_in = stats.bytes_in;
  totals.bytes_out = stats.bytes_out;
  totals.connections_opened = stats.connections_opened;
  totals.error_rate_pct =
      stats.requests == 0
          ? 0.0
          : round_to_hundredths(static_cast<double>(stats.failed + stats.errors) * 100 / static_cast<double>(stats.requests));
  totals.rps = load_rate(static_cast<double>(stats.requests), secs);
  totals.latency = summarize_latency(stats.latency);
  for (const auto& [code, count] : stats.statuses) totals.statuses.push_back({std::to_string(code), count});
  // By label text, not by number ("1000" before "200" would be numeric order reversed).
  std::sort(totals.statuses.begin(), totals.statuses.end(),
            [](const LoadCount& a, const LoadCount& b) { return a.label < b.label; });
  for (const auto& [kind, count] : stats.error_kinds) totals.errors_by_kind.push_back({kind, count});
  std::stable_sort(totals.errors_by_kind.begin(), totals.errors_by_kind.end(),
                   [](const LoadCount& a, const LoadCount& b) { return a.count > b.count; });
  return totals;
}

void emit_load_tick(const LoadTickContext& context, LoadRunStats& stats, std::uint32_t target_vus,
                    std::vector<LoadTestPoint>& timeline, std::chrono::steady_clock::time_point& last_point_at) {
  emit_load_tick_at(context, stats, target_vus, timeline, last_point_at, std::chrono::steady_clock::now());
}

void emit_load_tick_at(const LoadTickContext& context, LoadRunStats& stats, std::uint32_t target_vus,
                       std::vector<LoadTestPoint>& timeline, std::chrono::steady_clock::time_point& last_point_at,
                       std::chrono::steady_clock::time_point now) {
  const auto interval = now > last_point_at ? now - last_point_at : std::chrono::steady_clock::duration::zero();
  last_point_at = now;
  const double secs = seconds_at_least_a_millisecond(interval);

  stats.interval_latency.reset();
  const std::uint64_t prev_in = stats.bytes_in;
  const std::uint64_t prev_out = stats.bytes_out;
  std::uint64_t sum_requests = 0, sum_failed = 0, sum_errors = 0;
  std::uint64_t sum_in = 0, sum_out = 0, sum_conn = 0;
  for (const auto& shard : context.shards) {
    {
      std::lock_guard hold(shard->lock);
      stats.interval_latency.merge(shard->latency);
      shard->latency.reset();
      stats.ok += std::exchange(shard->ok, 0);
      sum_requests += std::exchange(shard->requests, 0);
      sum_failed += std::exchange(shard->failed, 0);
      sum_errors += std::exchange(shard->errors, 0);
      for (auto& [code, count] : shard->statuses.entries) {
        if (count > 0) stats.statuses[code] += std::exchange(count, 0);
      }
      for (auto& [kind, count] : shard->error_kinds.entries) {
        if (count == 0) continue;
        auto it = stats.error_kinds.find(kind);
        if (it == stats.error_kinds.end()) it = stats.error_kinds.emplace(kind, 0).first;
        it->second += std::exchange(count, 0);
      }
    }
    sum_in += shard->bytes_in.load(std::memory_order_relaxed);
    sum_out += shard->bytes_out.load(std::memory_order_relaxed);
    sum_conn += shard->connections_opened.load(std::memory_order_relaxed);
  }
  stats.latency.merge(stats.interval_latency);
  stats.requests += sum_requests;
  stats.failed += sum_failed;
  stats.errors += sum_errors;
  stats.bytes_in = sum_in;
  stats.bytes_out = sum_out;
  stats.connections_opened = sum_conn;

  const LoadLatency s = summarize_latency(stats.interval_latency);
  const auto since_start = now > context.run_start ? now - context.run_start : std::chrono::steady_clock::duration::zero();
  const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
  LoadTestPoint point;
  point.t_ms = static_cast<std::uint32_t>(std::min<std::int64_t>(whole_ms, 4294967295));
  const std::int32_t active = context.active_vus != nullptr ? context.active_vus->load() : 0;
  point.active_vus = static_cast<std::uint32_t>(active);
  point.target_vus = target_vus;
  point.rps = load_rate(static_cast<double>(sum_requests), secs);
  point.error_rps = load_rate(static_cast<double>(sum_failed + sum_errors), secs);
  point.p50_ms = s.p50_ms;
  point.p90_ms = s.p90_ms;
  point.p95_ms = s.p95_ms;
  point.p99_ms = s.p99_ms;
  point.max_ms = s.max_ms;
  point.mean_ms = s.mean_ms;
  point.bytes_in_per_s = load_rate(sum_in > prev_in ? static_cast<double>(sum_in - prev_in) : 0.0, secs);
  point.bytes_out_per_s = load_rate(sum_out > prev_out ? static_cast<double>(sum_out - prev_out) : 0.0, secs);
  timeline.push_back(point);

  LoadTotals totals = compute_load_totals(stats, since_start);
  // A channel that is gone or full changes nothing here: the run and its figures go on.
  if (context.send_event) (void)context.send_event(LoadTestTickEvent{context.run_id, point, std::move(totals)});
}

}  // namespace corvanite
