// A large answer as the interface receives it: `execute_http_request` over the headless
// bridge (`corvanite --serve`, with the event and stream channels the interface passes),
// timed from the call to its reply, next to `curl -o /dev/null` fetching the same answer
// from the same loopback server, in interleaved rounds. Each size gets a `corvanite` of
// its own, whose first send also gives the memory figure: its peak resident set (VmHWM,
// read once the history's body file is written) above its resident set before that send
// (after a small warm-up send), as a multiple of the body.
//
//   bench_bridge_large_body [rounds=7] [sizes in MB=50,250] [corvanite binary]
//
// Besides the call-to-reply figures it prints the engine's own send time (the result's
// `timing.total_us`), so that what the bridge and the recording add can be told apart.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/headless_bridge.h"
#include "bench/interleaved.h"
#include "bench/sized_answer_server.h"
#include "core/models/request_tab.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;

std::string capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

//! curl's own time for the whole transfer, in ms; -1 when it failed.
double curl_ms(const std::string& url) {
  const std::string out = capture("curl -s -o /dev/null -w 'time_total=%{time_total}\\n' " + url + " 2>&1");
  const auto at = out.find("time_total=");
  if (at == std::string::npos) {
    std::fprintf(stderr, "curl failed: %s\n", out.c_str());
    return -1;
  }
  return std::atof(out.c_str() + at + 11) * 1000;
}

nlohmann::json tab_for(const std::string& url) {
  RequestTabState tab = new_request_tab("bench-large", "large answer");
  tab.url = url;
  return nlohmann::json::parse(reader::to_json(tab).dump());
}

//! The engine's own figures of each call, in ms: its whole send, and the body's download.
struct EngineTimes {
  std::vector<double> total, download;
};

//! One call as the interface makes it: call-to-reply in ms (-1 on failure).
double bridge_ms(bench::BridgeConnection& bridge, const nlohmann::json& tab, EngineTimes& engine) {
  const nlohmann::json args = {{"tab", tab}, {"onEvent", bridge.channel()}, {"onStream", bridge.channel()}};
  const auto sent = Clock::now();
  const auto reply = bridge.call("execute_http_request", args);
  if (!reply.ok) return -1;
  const auto& timing = reply.value["timing"];
  engine.total.push_back(static_cast<double>(timing["total_us"].get<std::uint64_t>()) / 1000.0);
  engine.download.push_back(static_cast<double>(timing["content_download_us"].get<std::uint64_t>()) / 1000.0);
  return std::chrono::duration<double, std::milli>(reply.arrived - sent).count();
}

//! Waits (at most 30 s) until the responses folder holds a body file and no file being
//! written.
bool body_file_written(const std::filesystem::path& responses) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    bool complete = false, partial = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(responses, ec)) {
      const auto name = entry.path().filename().string();
      if (name.ends_with(".bin")) complete = true;
      if (name.ends_with(".partial")) partial = true;
    }
    if (complete && !partial) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<int> sizes_mb;
  {
    const std::string list = argc > 2 ? argv[2] : "50,250";
    for (std::size_t at = 0; at < list.size();) {
      sizes_mb.push_back(std::atoi(list.c_str() + at));
      at = list.find(',', at);
      if (at == std::string::npos) break;
      ++at;
    }
  }
  const std::string binary = bench::corvanite_binary(argc > 3 ? argv[3] : "");

  const bench::SizedAnswerServer answers;
  if (answers.port() == 0) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }

  bool all_ok = true;
  for (const int mb : sizes_mb) {
    const std::size_t bytes = static_cast<std::size_t>(mb) * 1024 * 1024;
    const std::string url = answers.url_for(bytes);
    bench::ServeProcess server;
    if (!bench::start_serve_process(binary, server)) return 1;
    bench::BridgeConnection bridge(server);
    EngineTimes engine_times;

    // The first send: memory. The warm-up send before it is small.
    if (bridge_ms(bridge, tab_for(fmt::format("http://127.0.0.1:{}/__debug/fast-ok", server.test_server_port)),
                  engine_times) < 0) {
      return 1;
    }
    const long idle_kb = server.status_kb("VmRSS:");
    const double first_ms = bridge_ms(bridge, tab_for(url), engine_times);
    const long reply_peak_kb = server.status_kb("VmHWM:");
    if (first_ms < 0 || !body_file_written(server.data_dir / "responses")) {
      std::fprintf(stderr, "%d MB: the first send or its body file failed\n", mb);
      return 1;
    }
    const long peak_kb = server.status_kb("VmHWM:");
    engine_times = {};

    const nlohmann::json tab = tab_for(url);
    const auto comparison = bench::compare_interleaved(
        fmt::format("{} MB answer: execute_http_request over the bridge, and curl -o /dev/null", mb),
        "ms from call to reply", rounds,
        {{"bridge call -> reply", [&] { return bridge_ms(bridge, tab, engine_times); }},
         {"curl time_total", [&] { return curl_ms(url); }}});
    all_ok = all_ok && comparison.ok;
    const auto engine = bench::spread_of(engine_times.total);
    std::printf("  engine's own send (timing.total_us): median %.1f ms (min %.1f, max %.1f)", engine.median, engine.min,
                engine.max);
    if (comparison.spreads.size() == 2 && comparison.spreads[1].median > 0) {
      std::printf(", %.2fx curl", engine.median / comparison.spreads[1].median);
    }
    std::printf("; of it the body's download (content_download_us): median %.1f ms",
                bench::spread_of(engine_times.download).median);
    std::printf("\n  first send: %.1f ms; resident set before it %.1f MB, peak %.1f MB at the reply and %.1f MB "
                "with its body file written: peak - idle = %.2fx the body\n",
                first_ms, idle_kb / 1024.0, reply_peak_kb / 1024.0, peak_kb / 1024.0,
                static_cast<double>(peak_kb - idle_kb) * 1024 / static_cast<double>(bytes));
  }
  return all_ok ? 0 : 1;
}
