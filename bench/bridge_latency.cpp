// Time from a command call to its reply over the headless bridge (`corvanite --serve`,
// WebSocket on 127.0.0.1) for a loopback request, next to the engine's own send time
// for the same request (the result's `timing.total_us`). The gap is what the bridge
// adds: framing, the dispatcher, the JSON reply and the socket in both directions.
// The request goes to the built-in test server (started on a free port). Prints the
// median, the 95th percentile and the mean of both.
//
// It also prints the serve process's CPU time per call (user + system, from /proc).
//
// Run: build the `corvanite` executable and this bench (-DCORVANITE_BUILD_BENCH=ON), then
//   build/default/bench_bridge_latency [calls=300] [corvanite binary] [other binary] [rounds=6]
// The binary defaults to the `corvanite` beside this program (or $CORVANITE_BIN). With an
// other binary (an earlier build), both serve at once and take turns in interleaved rounds
// of calls/rounds calls each, and the medians of the per-round ratios are printed too.
// $CORVANITE_BENCH_SERVE_CPU runs each serve process on that CPU.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/headless_bridge.h"
#include "core/models/request_tab.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
  double median, p95, mean;
};

Stats stats_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 95 / 100)], mean};
}

}  // namespace

namespace {

//! One serve process and the page's connection to it, with what its rounds measured.
struct Served {
  std::string binary;
  corvanite::bench::ServeProcess server;
  std::unique_ptr<corvanite::bench::BridgeConnection> bridge;
  nlohmann::json tab_json;
  std::vector<double> round_trip_ms, engine_ms, first_event_ms;
  std::vector<double> round_median_ms, round_cpu_us;

  bool start() {
    if (!corvanite::bench::start_serve_process(binary, server)) return false;
    bridge = std::make_unique<corvanite::bench::BridgeConnection>(server);
    corvanite::RequestTabState tab = corvanite::new_request_tab("bench-tab", "bench");
    tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok", server.test_server_port);
    tab_json = nlohmann::json::parse(corvanite::reader::to_json(tab).dump());
    return true;
  }

  //! `calls` calls, one at a time; `counted` false for warming up.
  bool round(int calls, bool counted) {
    std::vector<double> trips;
    const double cpu_before = server.cpu_seconds();
    for (int i = 0; i < calls; ++i) {
      const nlohmann::json args = {{"tab", tab_json}, {"onEvent", bridge->channel()}, {"onStream", bridge->channel()}};
      const auto sent = Clock::now();
      const auto reply = bridge->call("execute_http_request", args);
      if (!reply.ok) return false;
      if (!counted) continue;
      trips.push_back(std::chrono::duration<double, std::milli>(reply.arrived - sent).count());
      engine_ms.push_back(static_cast<double>(reply.value["timing"]["total_us"].get<std::uint64_t>()) / 1000.0);
      if (reply.first_channel_frame) {
        first_event_ms.push_back(std::chrono::duration<double, std::milli>(*reply.first_channel_frame - sent).count());
      }
    }
    if (!counted) return true;
    round_trip_ms.insert(round_trip_ms.end(), trips.begin(), trips.end());
    round_median_ms.push_back(stats_of(trips).median);
    round_cpu_us.push_back((server.cpu_seconds() - cpu_before) * 1e6 / calls);
    return true;
  }

  void print(const char* title) const {
    const Stats trip = stats_of(round_trip_ms);
    const Stats engine = stats_of(engine_ms);
    std::printf("%s\n", title);
    std::printf("  %-34s %10s %10s %10s\n", "", "median", "p95", "mean");
    std::printf("  %-34s %8.2f ms %7.2f ms %7.2f ms\n", "call -> reply (bridge)", trip.median, trip.p95, trip.mean);
    if (!first_event_ms.empty()) {
      const Stats first = stats_of(first_event_ms);
      std::printf("  %-34s %8.2f ms %7.2f ms %7.2f ms\n", "call -> first channel frame", first.median, first.p95,
                  first.mean);
    }
    std::printf("  %-34s %8.2f ms %7.2f ms %7.2f ms\n", "engine send (timing.total_us)", engine.median, engine.p95,
                engine.mean);
    std::printf("  %-34s %8.2f ms\n", "bridge overhead (median gap)", trip.median - engine.median);
    std::printf("  %-34s %8.1f us (median of the rounds)\n", "serve process CPU per call", stats_of(round_cpu_us).median);
  }
};

double median_ratio_of(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  }
  return ratios.empty() ? 0 : stats_of(ratios).median;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  const std::string other = argc > 3 ? argv[3] : "";
  const int rounds = other.empty() ? 1 : (argc > 4 ? std::max(1, std::atoi(argv[4])) : 6);
  const int per_round = std::max(10, calls / rounds);

  std::vector<std::unique_ptr<Served>> sides;
  sides.push_back(std::make_unique<Served>());
  sides.back()->binary = corvanite::bench::corvanite_binary(argc > 2 ? argv[2] : "");
  if (!other.empty()) {
    sides.push_back(std::make_unique<Served>());
    sides.back()->binary = other;
  }
  for (auto& side : sides) {
    if (!side->start()) return 1;
    // The first calls warm up the engine and the test server; they are not counted.
    if (!side->round(10, false)) return 1;
  }
  for (int r = 0; r < rounds; ++r) {
    for (auto& side : sides) {
      if (!side->round(per_round, true)) return 1;
    }
  }
  std::printf("%d calls of execute_http_request to the built-in test server over `corvanite --serve`", per_round * rounds);
  if (rounds > 1) std::printf(", %d interleaved rounds", rounds);
  std::printf("\n");
  sides[0]->print(sides[0]->binary.c_str());
  if (sides.size() > 1) {
    sides[1]->print(sides[1]->binary.c_str());
    std::printf("first / other (median of per-round ratios): call -> reply %.3f, serve CPU per call %.3f\n",
                median_ratio_of(sides[0]->round_median_ms, sides[1]->round_median_ms),
                median_ratio_of(sides[0]->round_cpu_us, sides[1]->round_cpu_us));
  }
  return 0;
}
