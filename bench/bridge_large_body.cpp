// A large answer as the interface receives it: `execute_http_request` over the headless
// bridge (`corvanite --serve`, with the event and stream channels the interface passes),
// timed from the call to its reply, next to `curl -o /dev/null` fetching the same answer
// from the same loopback server, in interleaved rounds. Each size gets a `corvanite` of
// its own, whose first send also gives the memory figure: its peak resident set (VmHWM,
// read once the history's body file is written) above its resident set before that send
// (after a small warm-up send), as a multiple of the body.
//
//   bench_bridge_large_body [rounds=7] [sizes in MB=50,250] [corvanite binary] [older binary]
//
// Besides the call-to-reply figures it prints the engine's own send time (the result's
// `timing.total_us`), so that what the bridge and the recording add can be told apart,
// the median of the rounds' own ratios to curl, the serve process's CPU time a call, and
// each round's figures (a long run shows the state once the kept recent executions are
// full and every large answer pushes an older one out). With an older binary, a serve
// process of each build answers in the same rounds, the sides taking turns at going first.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

//! One serve process in the comparison: its bridge, its figures.
struct EngineSide {
  std::string name;
  bench::ServeProcess server;
  std::unique_ptr<bench::BridgeConnection> bridge;
  EngineTimes times;
  std::vector<double> call_ms, cpu_ms;
};

//! Starts a serve process, sends the small warm-up and then the first large send, which
//! gives the memory figure; false when any of it failed.
bool start_side(EngineSide& side, const std::string& binary, const std::string& url, std::size_t bytes, int mb) {
  if (!bench::start_serve_process(binary, side.server)) return false;
  side.bridge = std::make_unique<bench::BridgeConnection>(side.server);
  if (bridge_ms(*side.bridge, tab_for(fmt::format("http://127.0.0.1:{}/__debug/fast-ok", side.server.test_server_port)),
                side.times) < 0) {
    return false;
  }
  const long idle_kb = side.server.status_kb("VmRSS:");
  const double first_ms = bridge_ms(*side.bridge, tab_for(url), side.times);
  const long reply_peak_kb = side.server.status_kb("VmHWM:");
  if (first_ms < 0 || !body_file_written(side.server.data_dir / "responses")) {
    std::fprintf(stderr, "%d MB: the first send or its body file failed (%s)\n", mb, side.name.c_str());
    return false;
  }
  const long peak_kb = side.server.status_kb("VmHWM:");
  std::printf("  %s first send: %.1f ms; resident set before it %.1f MB, peak %.1f MB at the reply and %.1f MB "
              "with its body file written: peak - idle = %.2fx the body\n",
              side.name.c_str(), first_ms, idle_kb / 1024.0, reply_peak_kb / 1024.0, peak_kb / 1024.0,
              static_cast<double>(peak_kb - idle_kb) * 1024 / static_cast<double>(bytes));
  side.times = {};
  return true;
}

double median_of(std::vector<double> values) { return bench::spread_of(std::move(values)).median; }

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
  std::vector<std::pair<std::string, std::string>> builds = {{"this build", bench::corvanite_binary(argc > 3 ? argv[3] : "")}};
  if (argc > 4) builds.emplace_back("older build", argv[4]);

  const bench::SizedAnswerServer answers;
  if (answers.port() == 0) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }

  bool all_ok = true;
  for (const int mb : sizes_mb) {
    const std::size_t bytes = static_cast<std::size_t>(mb) * 1024 * 1024;
    const std::string url = answers.url_for(bytes);
    std::printf("== %d MB answer: execute_http_request over the bridge, and curl -o /dev/null (%d interleaved rounds)\n",
                mb, rounds);
    std::vector<std::unique_ptr<EngineSide>> sides;
    for (const auto& [name, binary] : builds) {
      auto side = std::make_unique<EngineSide>();
      side->name = name;
      if (!start_side(*side, binary, url, bytes, mb)) return 1;
      sides.push_back(std::move(side));
    }
    const nlohmann::json tab = tab_for(url);
    std::vector<double> curl_rounds;
    std::vector<std::vector<double>> ratios(sides.size());
    // Each round runs every engine side and curl once, in an order that turns by one a round.
    const std::size_t turn = sides.size() + 1;
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> figures(turn, -1);
      for (std::size_t k = 0; k < turn; ++k) {
        const std::size_t at = (k + static_cast<std::size_t>(round)) % turn;
        if (at == sides.size()) {
          figures[at] = curl_ms(url);
          continue;
        }
        EngineSide& side = *sides[at];
        const double cpu_before = side.server.cpu_seconds();
        figures[at] = bridge_ms(*side.bridge, tab, side.times);
        // The reply comes before the work the send leaves for later (the body file, when it
        // is not there yet): its CPU is counted in the round it falls in.
        side.cpu_ms.push_back((side.server.cpu_seconds() - cpu_before) * 1000);
      }
      if (figures[sides.size()] <= 0) {
        all_ok = false;
        continue;
      }
      curl_rounds.push_back(figures[sides.size()]);
      for (std::size_t i = 0; i < sides.size(); ++i) {
        if (figures[i] < 0) {
          all_ok = false;
          continue;
        }
        sides[i]->call_ms.push_back(figures[i]);
        ratios[i].push_back(figures[i] / figures[sides.size()]);
      }
    }
    const auto curl = bench::spread_of(curl_rounds);
    std::printf("  %-36s %10s %10s %10s\n", "ms from call to reply", "min", "median", "max");
    for (const auto& side : sides) {
      const auto spread = bench::spread_of(side->call_ms);
      std::printf("  %-36s %10.1f %10.1f %10.1f\n", (side->name + ": bridge call -> reply").c_str(), spread.min,
                  spread.median, spread.max);
    }
    std::printf("  %-36s %10.1f %10.1f %10.1f\n", "curl time_total", curl.min, curl.median, curl.max);
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const EngineSide& side = *sides[i];
      double cpu_total = 0;
      for (const double ms : side.cpu_ms) cpu_total += ms;
      std::printf("  %s: median of the rounds' ratios to curl %.2f; engine's own send (timing.total_us) median %.1f ms, "
                  "of it the body's download %.1f ms; serve process CPU %.1f ms a call\n",
                  side.name.c_str(), median_of(ratios[i]), median_of(side.times.total), median_of(side.times.download),
                  side.cpu_ms.empty() ? 0.0 : cpu_total / static_cast<double>(side.cpu_ms.size()));
      std::printf("    resident set after the rounds %.1f MB, peak %.1f MB\n", side.server.status_kb("VmRSS:") / 1024.0,
                  side.server.status_kb("VmHWM:") / 1024.0);
      std::printf("    rounds (call ms / curl ms):");
      for (std::size_t r = 0; r < side.call_ms.size() && r < curl_rounds.size(); ++r) {
        std::printf(" %.0f/%.0f", side.call_ms[r], curl_rounds[r]);
      }
      std::printf("\n");
    }
    if (sides.size() == 2) {
      std::vector<double> pair_ratios;
      for (std::size_t r = 0; r < sides[0]->call_ms.size() && r < sides[1]->call_ms.size(); ++r) {
        pair_ratios.push_back(sides[0]->call_ms[r] / sides[1]->call_ms[r]);
      }
      std::printf("  this build / older build, median of the rounds' ratios: %.2f\n", median_of(pair_ratios));
    }
  }
  return all_ok ? 0 : 1;
}
