// Time from a command call to its reply over the headless bridge (`corvanite --serve`,
// WebSocket on 127.0.0.1) for a loopback request, next to the engine's own send time
// for the same request (the result's `timing.total_us`). The gap is what the bridge
// adds: framing, the dispatcher, the JSON reply and the socket in both directions.
// The request goes to the built-in test server (started on a free port). Prints the
// median, the 95th percentile and the mean of both.
//
// Run: build the `corvanite` executable and this bench (-DCORVANITE_BUILD_BENCH=ON), then
//   build/default/bench_bridge_latency [calls=300] [corvanite binary]
// The binary defaults to the `corvanite` beside this program (or $CORVANITE_BIN).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  const std::string binary = corvanite::bench::corvanite_binary(argc > 2 ? argv[2] : "");

  corvanite::bench::ServeProcess server;
  if (!corvanite::bench::start_serve_process(binary, server)) return 1;
  corvanite::bench::BridgeConnection bridge(server);

  corvanite::RequestTabState tab = corvanite::new_request_tab("bench-tab", "bench");
  tab.url = fmt::format("http://127.0.0.1:{}/__debug/fast-ok", server.test_server_port);
  const nlohmann::json tab_json = nlohmann::json::parse(corvanite::reader::to_json(tab).dump());

  std::vector<double> round_trip_ms, engine_ms, first_event_ms;
  // The first calls warm up the engine and the test server; they are not counted.
  const int warm_up = 10;
  for (int i = 0; i < calls + warm_up; ++i) {
    const nlohmann::json args = {{"tab", tab_json}, {"onEvent", bridge.channel()}, {"onStream", bridge.channel()}};
    const auto sent = Clock::now();
    const auto reply = bridge.call("execute_http_request", args);
    if (!reply.ok) return 1;
    if (i >= warm_up) {
      round_trip_ms.push_back(std::chrono::duration<double, std::milli>(reply.arrived - sent).count());
      engine_ms.push_back(static_cast<double>(reply.value["timing"]["total_us"].get<std::uint64_t>()) / 1000.0);
      if (reply.first_channel_frame) {
        first_event_ms.push_back(std::chrono::duration<double, std::milli>(*reply.first_channel_frame - sent).count());
      }
    }
  }

  const Stats trip = stats_of(round_trip_ms);
  const Stats engine = stats_of(engine_ms);
  std::printf("%d calls of execute_http_request to the built-in test server over `corvanite --serve`\n", calls);
  std::printf("%-34s %10s %10s %10s\n", "", "median", "p95", "mean");
  std::printf("%-34s %8.2f ms %7.2f ms %7.2f ms\n", "call -> reply (bridge)", trip.median, trip.p95, trip.mean);
  if (!first_event_ms.empty()) {
    const Stats first = stats_of(first_event_ms);
    std::printf("%-34s %8.2f ms %7.2f ms %7.2f ms\n", "call -> first channel frame", first.median, first.p95, first.mean);
  }
  std::printf("%-34s %8.2f ms %7.2f ms %7.2f ms\n", "engine send (timing.total_us)", engine.median, engine.p95,
              engine.mean);
  std::printf("%-34s %8.2f ms\n", "bridge overhead (median gap)", trip.median - engine.median);
  return 0;
}
